// What the program's windows show, refuse and say, as the window tests of every desktop back end
// hold them to it: the Win32 windows (tests/windows, which widen these texts) and the GTK ones
// (tests/gtk). One list, so that a window cannot say one thing on Windows and another on Linux
// without a test noticing. The texts are the literal ones the user reads, not the program's
// constants, so that a typo in the program is still caught.
#pragma once

#include "CLoginDlg.h"

namespace QuorvexTest::WindowCases {

// The login dialog's two kinds of link: one with user name and password to give, one with a
// bearer token (credentials disabled).
inline constexpr int ALL = CLoginDlg::ENABLE_USERNAME | CLoginDlg::ENABLE_PASSWORD | CLoginDlg::ENABLE_LOGIN |
                           CLoginDlg::ENABLE_OPTIONS;
inline constexpr int TOKEN = CLoginDlg::ENABLE_LOGIN | CLoginDlg::ENABLE_OPTIONS;

inline constexpr const char* SSH_LOGIN_CAPTION = "Quorvan SSH Connection";
inline constexpr const char* VNC_LOGIN_CAPTION = "Quorvan VNC Connection";
inline constexpr const char* SETTINGS_CAPTION = "Quorvan Helper - Settings";
inline constexpr const char* STATUS_CAPTION = "Quorvan Helper";
inline constexpr const char* ABOUT_CAPTION = "About Quorvan Helper";
inline constexpr const char* BROWSE_SSH_CAPTION = "Select the SSH Client Application";

// Entries that keep Connect disabled, and that OnOK refuses with its message should the command
// arrive anyway.
inline constexpr const char* BAD_PORTS[] = {"0", "65536", "12ab"};
inline constexpr const char* BAD_ADDRESSES[] = {"FE80::ZZ", "256.1.2.3", "::1::2"};
inline constexpr const char* LOCAL_PORT_MESSAGE = "Please specify a valid local port number in range 1 - 65535.";
inline constexpr const char* ADDRESS_MESSAGE = "Please specify a valid IPv4 or IPv6 address (e.g. \"127.0.0.1\" or \"::1\"";
inline constexpr const char* PROXY_PORT_MESSAGE = "Please specify a valid proxy port number in range 1 - 65535.";
inline constexpr const char* PROXY_ADDRESS_MESSAGE = "Please specify the address of the proxy server.";
inline constexpr const char* ERROR_CAPTION = "Error";
inline constexpr const char* WARNING_CAPTION = "Warning";

// What a box with a typing filter shows after the keys were typed one by one.
struct Typing {
    const char* keys;
    const char* shown;
};
inline constexpr Typing LOCAL_PORT_TYPING{"ab", ""};          // digits only
inline constexpr Typing LOCAL_ADDRESS_TYPING{"fe80::a", "FE80::A"}; // letters become capitals
inline constexpr Typing PROXY_PORT_TYPING{"7x0000", "70000"};  // digits only, the range is OnOK's

// A server whose start imitates another: the windows shorten it in the middle, so its end stays.
inline constexpr const char* LONG_SERVER = "login.corp.example.com-------------------------------------.evil.example";
inline constexpr const char* LONG_SERVER_END = ".evil.example";

inline constexpr const char* CONFIRM_EXIT_CAPTION = "Confirm Exit";
inline constexpr const char* CONFIRM_EXIT_TEXT = "Exit Quorvan Helper and close the tunnel connection?";
inline constexpr const char* ABOUT_MENU_TEXT = "&About Quorvan Helper...";
inline constexpr const char* PRODUCT_VERSION_TEXT = "Quorvan Helper 1.0.0.0";
inline constexpr const char* COPYRIGHT_TEXT = "Copyright (C) 2026 Quorvan Project";
inline constexpr const char* EXIT_CODE_STATUS = "disconnected (ssh exited with code 255)";
inline constexpr const char* PROXY_FAILURE = "proxy auto-configuration failed: cannot fetch "
                                             "http://wpad.corp.example:8080/proxies/corporate-proxy.pac: Connection "
                                             "refused; using DIRECT";

} // namespace QuorvexTest::WindowCases

// The settings dialog (template 129): the paths of the SSH, SFTP, RDP and VNC clients and the
// web proxy (none, the system's, or a host and port of the user's) with the name and password
// for signing in to it (ProxyCredentials.h; enabled with a proxy, kept as they were without
// one), read from and written to the per-user settings of Settings.h. Only OK writes; an empty custom proxy address or an invalid
// custom proxy port is reported and nothing is written. With the system's proxy switched off,
// the read-only address box says so; with its settings deciding automatically, it says where
// from ("automatic (script: URL)"). Custom host and port typed by the user survive a look at the system
// settings.
//
// Threads: the user-interface thread.
#pragma once

#include "SystemProxy.h"

#include "Tovra/UI/Dialog.h"

#include <string>

class CSettingsDlg : public Tovra::UI::Dialog {
public:

    static constexpr const char* SYSTEM_PROXY_OFF_TEXT = "(off: the system uses no proxy)";
    // The system's decision is asked for at most this long: the dialog waits for it.
    static constexpr int LOOKUP_SECONDS = 3;
    // Stands in for the server when there is none: a script's answer for it is not shown.
    static constexpr const char* NO_SERVER = "example.com";

    // server: host[:port] of a link's server, whose route the system proxy fields show; empty:
    // the fields show the system's static proxy, or where an automatic decision comes from
    // ("automatic (script: URL)").
    explicit CSettingsDlg(std::string server = std::string());

    bool OnInitDialog() override;
    void OnOK() override;

private:
    void loadSettings();
    // 0 when saved, 1 when the custom proxy port is invalid, 2 when the custom proxy address is
    // empty (nothing written then). Throws what the settings store throws.
    int saveSettings();
    void updateProxyFields();
    void proxyChoiceChanged();
    void showSystemDecision();
    bool browseClient(const std::string& name, int editId);

    std::string _server;
    int _proxyChoice = Quorvex::PROXY_NONE;
    std::string _customHost;
    std::string _customPort;
};

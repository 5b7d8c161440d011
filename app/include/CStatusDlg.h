// The status window (template 102) shown while a tunnel runs: device, ports, the proxy route,
// client program and the tunnel's state, which arrives as TunnelStatusNotifications taken from the default queue
// one per 500 ms tick. Enter does nothing; Escape, the close box and Close ask before ending the
// dialog, and the caller then stops the tunnel. The window's About entry opens the about box.
//
// Threads: the user-interface thread; the tunnel thread only enqueues notifications.
#pragma once

#include "TunnelStatus.h"

#include "Tovra/UI/Dialog.h"

#include <cstddef>
#include <string>

class CStatusDlg : public Tovra::UI::Dialog, public TunnelStatusHandler {
public:
    static constexpr unsigned TIMER_ID = 1;
    static constexpr unsigned TIMER_PERIOD_MS = 500;
    // How much of the server's name the device line shows; longer names are shortened in the
    // middle, keeping their end, which tells servers apart.
    static constexpr std::size_t HOST_DISPLAY_CHARS = 44;

    CStatusDlg(const std::string& deviceText, const std::string& localPortText, const std::string& targetPortText,
               const std::string& applicationText);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(unsigned timerId) override;
    void OnAbout() override;

    void ready(std::uint16_t port) override;
    void connected() override;
    // "disconnected", or with a client's failure "disconnected (ssh exited with code 255)".
    void disconnected(const std::string& program, int exitCode) override;
    void error(const std::string& message) override;
    // The proxy line ("none" until the tunnel says otherwise).
    void proxy(const std::string& route) override;

private:
    std::string _deviceText;
    std::string _localPortText;
    std::string _targetPortText;
    std::string _applicationText;
};

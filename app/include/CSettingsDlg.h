// The settings dialog (template 129): the paths of the SSH, SFTP, RDP and VNC clients and the
// web proxy (none, the system's, or a host and port of the user's) with the name and password
// for signing in to it (ProxyCredentials.h; enabled with a proxy, kept as they were without
// one), read from and written to the per-user settings of Settings.h. Only OK writes; an empty custom proxy address or an invalid
// custom proxy port is reported and nothing is written. With the system's proxy switched off,
// the read-only address box says so. Custom host and port typed by the user survive a look at the system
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

    CSettingsDlg();

    bool OnInitDialog() override;
    void OnOK() override;

private:
    void loadSettings();
    // 0 when saved, 1 when the custom proxy port is invalid, 2 when the custom proxy address is
    // empty (nothing written then). Throws what the settings store throws.
    int saveSettings();
    void updateProxyFields();
    void proxyChoiceChanged();
    bool browseClient(const std::string& name, int editId);

    int _proxyChoice = Quorvex::PROXY_NONE;
    std::string _customHost;
    std::string _customPort;
};

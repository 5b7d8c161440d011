// The login dialog (template 135): asks for what the tunnel link lacks (server user name and
// password, the device login, client options, a local port and address) and remembers the
// per-connection values in the per-user settings (connectionKey of Settings.h).
//
// The caller constructs it, runs doModal and, on Result::OK, reads the results; on any other result
// the connection is abandoned. The password is never stored anywhere.
//
// Threads: the user-interface thread.
#pragma once

#include "Tovra/IPAddress.h"
#include "Tovra/UI/Dialog.h"

#include <cstdint>
#include <string>

class CLoginDlg : public Tovra::UI::Dialog {
public:
    // Which input groups apply.
    enum Flags : int {
        ENABLE_USERNAME = 1, // user name box enabled, must not be empty
        ENABLE_PASSWORD = 2, // password box enabled, must not be empty
        ENABLE_LOGIN = 4,    // device login enabled and remembered
        ENABLE_OPTIONS = 8,  // client options enabled (with their hint) and remembered
    };

    // application: the link's protocol ("ssh"), shown upper-cased in the caption; host: the
    // device; username: the user name to offer; program: the client's file name ("ssh.exe");
    // localPort: the link's local port or 0.
    CLoginDlg(const std::string& application, const std::string& host, const std::string& username,
              const std::string& program, int flags, std::uint16_t localPort);
    // Wipes the password it still holds.
    ~CLoginDlg() override;

    const std::string& username() const { return _username; }
    const std::string& password() const { return _password; }
    const std::string& login() const { return _login; }
    const std::string& options() const { return _options; }
    // The chosen local port; the constructor's value when no port was ticked (0 = any).
    std::uint16_t localPort() const { return _localPort; }
    bool useLocalAddress() const { return _useLocalAddress; }
    // Meaningful only when useLocalAddress().
    const Tovra::Net::IPAddress& localAddress() const { return _localAddress; }

    bool OnInitDialog() override;
    // Connect: validates, remembers what changed and ends with Result::OK; otherwise stays open.
    void OnOK() override;

    // How much of the server's name the first line shows; longer names are shortened in the
    // middle, keeping their end, which tells servers apart.
    static constexpr std::size_t HOST_DISPLAY_CHARS = 48;

private:
    // Asks before listening on an address other machines can reach; true to go on.
    bool confirmSharedAddress();
    void updateConnectButton();
    void loadRemembered();
    void remember();
    std::string key(const std::string& name) const;

    std::string _application;
    std::string _host;
    std::string _program;
    int _flags;
    std::string _username;
    std::string _password;
    std::string _login;
    std::string _options;
    std::uint16_t _localPort;
    Tovra::Net::IPAddress _localAddress;
    bool _useLocalAddress = false;
};

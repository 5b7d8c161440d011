// One tunnel link from its text to the connection record for the tunnel: the link's checks, the
// question about (or the administrator's verdict on) its server, the client program, the login
// dialog and the proxy choice. Every refusal is shown to the user in a message box captioned with
// the product name; nothing talks to the network.
//
// Testable without the application object: it needs only the dialog back end and the per-user
// settings.
//
// Threads: the user-interface thread.
#pragma once

#include "ConnectionParams.h"
#include "TunnelLink.h"

#include "Tovra/Logger.h"

#include <optional>
#include <string>

namespace Quorvex {

// What the steps before the login dialog decided.
struct LinkRequest {
    TunnelLink link;
    std::string clientPath; // empty: no client program for the link's protocol
    std::string program;    // the client's file name ("ssh.exe"), shown in the dialogs
    int loginFlags = 0;     // CLoginDlg's flags
};

class LinkWorkflow {
public:
    LinkWorkflow(const std::string& productName, Tovra::Logger& logger);

    // The record for the tunnel; nothing when the link is not ours, was refused or the user
    // declined. The link parser's URISyntaxException and the settings store's errors pass
    // through.
    std::optional<ConnectionParams> run(const std::string& linkText);
    // Valid after run: what the status window shows.
    const LinkRequest& request() const { return _request; }

private:
    bool checkLink(const std::string& linkText);
    // The allow-list when an administrator set one, else the first-use question; true when the
    // program may sign in at the link's server.
    bool confirmServer();
    bool findClient();
    std::optional<ConnectionParams> promptLogin();
    void showError(const std::string& text) const;

    std::string _productName;
    Tovra::Logger& _logger;
    LinkRequest _request;
};

} // namespace Quorvex

/*
 * Turns a tunnel link from the command line into connection parameters, asking the user along the
 * way. LinkWorkflow::run calls checkLink, confirmServer, findClient and promptLogin in that order,
 * and each step stops the run on refusal. The earlier steps fill _request with the parsed link,
 * the client path and the login flags, which promptLogin reads. The result combines the link, the
 * login dialog's answers and the stored proxy settings and credentials.
 */
#include "LinkRequest.h"
#include "ProxyCredentials.h"

#include "CLoginDlg.h"
#include "ClientLauncher.h"
#include "ServerTrust.h"
#include "Settings.h"
#include "SystemProxy.h"

#include "Tovra/String.h"
#include "Tovra/UI/Backend.h"

#include <filesystem>

namespace Quorvex {

using Tovra::UI::MessageButtons;
using Tovra::UI::MessageIcon;

namespace {

bool fileExists(const std::string& path)
{
    std::error_code error;
    // u8path reads the setting as UTF-8, and any filesystem error counts as not existing.
    return std::filesystem::exists(std::filesystem::u8path(path), error);
}

bool isSupportedProtocol(const std::string& protocol)
{
    // Only these four protocols have a client path setting.
    return protocol == "ssh" || protocol == "sftp" || protocol == "rdp" || protocol == "vnc";
}

} // namespace

LinkWorkflow::LinkWorkflow(const std::string& productName, Tovra::Logger& logger)
    : _productName(productName), _logger(logger)
{
}

std::optional<ConnectionParams> LinkWorkflow::run(const std::string& linkText)
{
    // Steps run in this order and stop at the first refusal; each one shows its own message, so
    // nothing more is shown here.
    if (!checkLink(linkText) || !confirmServer() || !findClient()) return std::nullopt;
    // Asking for credentials that lead nowhere would leave the user puzzled when nothing happens.
    if (_request.link.port == 0) {
        showError("The tunnel link names no valid device port (1 - 65535).");
        return std::nullopt;
    }
    return promptLogin();
}

bool LinkWorkflow::checkLink(const std::string& linkText)
{
    auto link = parseTunnelLink(linkText);
    // A link that fails to parse ends the run without a message from this method.
    if (!link) return false;
    // Nothing is asked and nothing is looked up before the link has shown it names a real
    // server: every field of it comes from whatever page the user happened to visit.
    if (const std::string refusal = linkRefusal(*link); !refusal.empty()) {
        _logger.warning(refusal);
        showError(refusal);
        return false;
    }
    // The link is stored only after it has passed, so the later steps never see a refused one.
    _request.link = std::move(*link);
    return true;
}

bool LinkWorkflow::confirmServer()
{
    const std::string& server = _request.link.host;
    // When allowed servers are configured, they alone decide: a listed server skips the
    // first-visit question, and an unlisted one is refused outright.
    if (const auto allowed = allowedServerPatterns()) {
        if (isServerAllowed(*allowed, _request.link.server)) return true;
        showError("The server " + server +
                  " is not one of the servers your administrator allows.\r\n\r\nThe link was not used.");
        return false;
    }
    // Otherwise a server signed in at before goes ahead, while a new one needs an explicit Yes,
    // with No as the default button.
    if (isKnownServer(server)) return true;
    const std::string question = "You have not signed in at the server " + server +
                                 " before.\r\n\r\nAny web page can start " + _productName +
                                 " with a link to any server. Sign in only if you trust " + server +
                                 " and expected this link.\r\n\r\nDo you want to sign in at " + server + "?";
    if (Tovra::UI::backend().messageBox(nullptr, question, _productName, MessageIcon::Question,
                                        MessageButtons::YesNoDefaultNo) != Tovra::UI::Result::Yes)
        return false;
    // The server is remembered right after Yes, before the login, so the question is not asked
    // again even if the login is cancelled.
    rememberServer(server);
    return true;
}

bool LinkWorkflow::findClient()
{
    const std::string& app = _request.link.app;
    // The path comes from the setting named after the protocol, so "ssh" reads sshPath; an unset
    // or missing program stops the run. Other protocols go on with no client.
    if (isSupportedProtocol(app)) {
        const std::string path = openUserSettings()->getString(app + "Path", "");
        if (path.empty()) {
            showError("No program available to handle protocol \"" + app + "\".");
            return false;
        }
        if (!fileExists(path)) {
            showError("Program " + path + " for protocol \"" + app + "\" not found.");
            return false;
        }
        _request.clientPath = path;
        _request.program = clientFileName(path);
        // Client options are offered only when a client program will be started.
        _request.loginFlags |= CLoginDlg::ENABLE_OPTIONS;
    }
    if (app == "ssh" || app == "sftp") _request.loginFlags |= CLoginDlg::ENABLE_LOGIN;
    // A link that carries a token needs no user name or password.
    if (_request.link.jwt.empty()) _request.loginFlags |= CLoginDlg::ENABLE_USERNAME | CLoginDlg::ENABLE_PASSWORD;
    return true;
}

std::optional<ConnectionParams> LinkWorkflow::promptLogin()
{
    const TunnelLink& link = _request.link;
    const int flags = _request.loginFlags;
    const bool askUser = (flags & CLoginDlg::ENABLE_USERNAME) != 0;
    std::string username = link.user;
    // A name in the link wins; otherwise the last saved name is offered, but only when the dialog
    // asks for one.
    if (username.empty() && askUser) username = openUserSettings()->getString("username", "");
    CLoginDlg dialog(link.app, link.host, username, _request.program, flags, link.lport);
    if (dialog.doModal() != Tovra::UI::Result::OK) return std::nullopt;
    // The name is saved for next time only when the user could type it.
    if (!dialog.username().empty() && askUser) openUserSettings()->setString("username", dialog.username());

    ConnectionParams params;
    params.productName = _productName;
    params.host = link.host;
    params.username = dialog.username();
    params.password = dialog.password();
    params.token = link.jwt;
    params.remotePort = link.port;
    params.localPort = dialog.localPort();
    static const Tovra::Net::IPAddress loopback("127.0.0.1");
    // Unless the dialog supplies its own address, the tunnel listens on the IPv4 loopback.
    params.localAddress = dialog.useLocalAddress() ? dialog.localAddress() : loopback;
    params.protocol = link.app;
    params.clientPath = _request.clientPath;
    params.clientLogin = dialog.login();
    params.clientOptions = dialog.options();
    const auto settings = openUserSettings();
    loadProxySettings(*settings, params.proxyHost, params.proxyPort);
    params.systemProxy = settings->getInt(proxyChoiceKey, PROXY_NONE) == PROXY_SYSTEM;
    // Proxy credentials are loaded only when a proxy will be used: either a custom host was loaded
    // or the system proxy was chosen.
    if (!params.proxyHost.empty() || params.systemProxy) {
        ProxyCredentials credentials = loadProxyCredentials(*settings);
        params.proxyUsername = credentials.username;
        params.proxyPassword = credentials.password;
        Tovra::wipe(credentials.password);
    }
    return params;
}

void LinkWorkflow::showError(const std::string& text) const
{
    Tovra::UI::backend().messageBox(nullptr, text, _productName, MessageIcon::Error, MessageButtons::OK);
}

} // namespace Quorvex

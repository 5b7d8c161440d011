#include "Tunnel.h"

#include "ClientLauncher.h"
#include "TunnelStatus.h"

#include "Tovra/ClientTls.h"
#include "Tovra/Exception.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/Porthaul/JWTWebSocketFactory.h"
#include "Tovra/Porthaul/LocalPortForwarder.h"
#include "Tovra/ProxyResolver.h"
#include "Tovra/String.h"
#include "Tovra/URI.h"

#include <memory>

using Tovra::Net::ProxyDecision;
using Tovra::Net::ProxyResolver;
using Tovra::Timespan;

namespace {

void post(TunnelStatusNotification* notification)
{
    Tovra::NotificationQueue::defaultQueue().enqueueNotification(notification);
}

Timespan seconds(const Tovra::Util::AbstractConfiguration& config, const std::string& key, int fallback)
{
    return Timespan(Timespan::TimeDiff(config.getInt(key, fallback)) * Timespan::SECONDS);
}

Tovra::Net::IPAddress clientAddress(const Tovra::Net::IPAddress& local, Tovra::Logger& logger)
{
    if (!local.isWildcard()) return local;
    Tovra::Net::IPAddress loopback(local.family() == Tovra::Net::IPAddress::IPv6 ? "::1" : "127.0.0.1");
    logger.debug("Local address " + local.toString() + " is wildcard, connecting to loopback address " +
                 loopback.toString() + ".");
    return loopback;
}

} // namespace

Tunnel::Tunnel(const ConnectionParams& params, Tovra::Util::AbstractConfiguration& config)
    : _params(params), _pConfig(&config), _logger(Tovra::Logger::get("Tunnel"))
{
    _thread.setName("Tunnel");
}

Tunnel::~Tunnel()
{
    if (_thread.isRunning()) {
        try {
            stop();
        } catch (...) {
        }
    }
}

void Tunnel::start() { _thread.start(*this); }

void Tunnel::stop()
{
    // Either this sees the client, or the tunnel thread sees the flag right after storing it and
    // ends the client itself: a client started while the window closes cannot keep the join
    // waiting. A client that has just ended on its own is left alone (no error for the user).
    {
        std::lock_guard<std::mutex> lock(_clientMutex);
        _stopping = true;
        if (_client) _client->kill();
    }
    _stopEvent.set();
    _thread.join();
}

void Tunnel::run()
{
    // A set-up that fails must say so: otherwise the status window stays at "initializing" and
    // the user never learns that the port is in use or the address is not this machine's.
    try {
        serve();
    } catch (Tovra::Exception& exc) {
        _logger.error("Tunnel set-up failed: " + exc.displayText());
        post(new ErrorNotification(exc.displayText()));
        _stopEvent.wait();
    } catch (std::exception& exc) {
        post(new ErrorNotification(exc.what()));
        _stopEvent.wait();
    }
}

void Tunnel::serve()
{
    const auto& config = *_pConfig;
    const Timespan connectTimeout = seconds(config, "porthaul.connectTimeout", 30);
    const Timespan remoteTimeout = seconds(config, "porthaul.remoteTimeout", 300);
    const Timespan localTimeout = seconds(config, "porthaul.localTimeout", 7200);
    // Accepting every certificate would let anyone on the path pose as the server and collect
    // the user's password, so it is off unless a configuration file asks for it.
    Tovra::Net::ClientTlsSettings tls;
    tls.acceptUnknownCertificate = config.getBool("tls.acceptUnknownCertificate", false);
    tls.extendedCertificateVerification = config.getBool("tls.extendedCertificateVerification", false);
    tls.caFile = config.getString("tls.caFile", "");
    Tovra::Net::installCertificateHandler(tls);

    // This run's connections get their TLS context and proxy from here alone, whatever the
    // process-wide defaults say: the factory passes them to every session it makes.
    Tovra::Porthaul::ConnectionSettings connection;
    connection.pSessions = std::make_shared<Tovra::Net::HTTPSessionFactory>();
    connection.pSessions->registerProtocol("https", new Tovra::Net::HTTPSSessionInstantiator(Tovra::Net::createClientContext(tls)));
    const Tovra::URI serverURI("https", _params.host, "/");
    if (_params.systemProxy) {
        connection.route = systemRoute(serverURI, std::min(connectTimeout, Timespan(ProxyResolver::DEFAULT_TIMEOUT)));
    } else if (!_params.proxyHost.empty()) {
        connection.proxy.host = _params.proxyHost;
        connection.proxy.port = _params.proxyPort;
        post(new ProxyNotification(Tovra::Net::ProxyRouteEntry{"http", _params.proxyHost, _params.proxyPort}.toString()));
    }
    if (!_params.proxyHost.empty() || _params.systemProxy) {
        connection.proxy.username = _params.proxyUsername;
        connection.proxy.password = _params.proxyPassword;
        if (connection.proxy.username.empty() && config.has("http.proxy.username")) {
            // Older set-ups kept them in a configuration file; they still work, but a file that
            // other programs read is no place for a password.
            connection.proxy.username = config.getString("http.proxy.username", "");
            connection.proxy.password = config.getString("http.proxy.password", "");
            _logger.warning("The proxy credentials come from a configuration file; enter them in the settings, "
                            "which keep the password protected, and remove them from the file");
        }
    }

    Tovra::Porthaul::WebSocketFactory::Ptr pFactory;
    if (!_params.token.empty())
        pFactory = std::make_shared<Tovra::Porthaul::JWTWebSocketFactory>(_params.token, connectTimeout, connection);
    else
        pFactory = std::make_shared<Tovra::Porthaul::DefaultWebSocketFactory>(_params.username, _params.password,
                                                                              connectTimeout, connection);
    // The factory keeps the one copy of the secret that every connection needs.
    Tovra::wipe(_params.password);
    Tovra::wipe(_params.token);
    Tovra::wipe(_params.proxyPassword);
    Tovra::wipe(connection.proxy.password);

    Tovra::Porthaul::LocalPortForwarder forwarder(
        Tovra::Net::SocketAddress(_params.localAddress, _params.localPort), _params.remotePort, serverURI, nullptr,
        pFactory, localTimeout, remoteTimeout);
    forwarder.setFailureCallback([this](const std::string& reason) { reportFailure(reason); });
    forwarder.setOpenedCallback([this] { _status.connectionOpened(); });
    post(new ReadyNotification(forwarder.localPort()));

    try {
        if (!_params.clientPath.empty()) runClient(forwarder.localPort());
    } catch (Tovra::Exception& exc) {
        post(new ErrorNotification(exc.displayText()));
    }
    _stopEvent.wait();
    forwarder.setFailureCallback({});
}

Tovra::Net::ProxyRoute Tunnel::systemRoute(const Tovra::URI& serverURI, const Timespan& timeout)
{
    // Once per tunnel: every connection of the run goes to the same server URL, for which a
    // script would answer alike, and the many connections a client opens at once must not each
    // wait for a script.
    const ProxyDecision decision = ProxyResolver::resolve(serverURI, timeout);
    const std::string route = Tovra::Net::describeRoute(decision.route);
    _logger.information("Proxy route to the server: " + route + " (" + decision.source + ")");
    if (decision.failure.empty()) {
        post(new ProxyNotification(route));
    } else {
        _logger.warning(decision.failure);
        post(new ProxyNotification(decision.failure + "; using " + route));
    }
    return decision.route;
}

void Tunnel::runClient(std::uint16_t port)
{
    const auto address = clientAddress(_params.localAddress, _logger);
    const bool sshClient = _params.protocol == "ssh" || _params.protocol == "sftp";
    const std::string hostKeyName = sshClient ? Quorvex::deviceHostKeyName(_params.host, _params.remotePort) : "";
    auto command = Quorvex::buildClientCommand(_params.protocol, _params.clientPath, address, port,
                                               _params.clientLogin, _params.clientOptions, _params.productName,
                                               hostKeyName);
    const int startSeconds = int(Quorvex::TERMINAL_START_TIMEOUT.count());
    command.terminalStartTimeout = std::chrono::seconds(_pConfig->getInt("client.terminalStartTimeout", startSeconds));
    // The arguments hold the device login and the options, never a password or token.
    _logger.debug("Launching " + _params.protocol + " client: " + _params.clientPath);
    for (const auto& arg : command.args) _logger.debug("  > " + arg);
    if (!command.options.empty()) _logger.debug("  > " + command.options);
    const auto client = Quorvex::launchClient(command);
    {
        std::lock_guard<std::mutex> lock(_clientMutex);
        _client = client;
        if (_stopping) client->kill();
    }
    // "connected" once the client runs: a terminal window may take a while to start it, or
    // fail to, and the user should not see a client that never came as connected.
    client->waitStarted();
    _status.clientStarted();
    const int exitCode = client->wait();
    _logger.debug("Client terminated with exit code " + std::to_string(exitCode) + ".");
    Quorvex::reportClientEnd(command);
    _status.clientEnded(Quorvex::clientProgramName(_params.clientPath), exitCode);
}

void Tunnel::reportFailure(const std::string& reason) { _status.connectionFailed(reason); }

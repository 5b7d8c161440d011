/*
 * Runs "porthaul forward". The command line is turned into a tunnel server URL, a device port, a
 * local listen address, three timeouts and credentials, and any problem the user must fix is
 * thrown as CliError. Client TLS is installed when the server or the proxy may use https, before
 * any session exists. Then a WebSocket factory is built around its own HTTP session factory and
 * proxy route. A LocalPortForwarder serves local connections through that factory until
 * termination is requested, and it is destroyed before the command returns.
 */
#include "CliCommands.h"
#include "CliOptions.h"
#include "CliPlatform.h"
#include "Tovra/Exception.h"
#include "Tovra/ClientTls.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/Logger.h"
#include "Tovra/String.h"
#include "Tovra/ProxyResolver.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/String.h"
#include "Tovra/Porthaul/JWTWebSocketFactory.h"
#include "Tovra/Porthaul/LocalPortForwarder.h"
#include "Tovra/URI.h"

#include <iostream>
#include <memory>

namespace PorthaulTool::Cli {

namespace {

using Tovra::Porthaul::WebSocketFactory;

// Option names that take a value are handed to CliArguments together with FORWARD_FLAGS.
// "insecure" is the only option without a value.
const std::set<std::string> FORWARD_OPTIONS = {
    "url",       "remote-port",        "local",           "user",           "password-env",
    "token-env", "proxy",              "proxy-user",      "proxy-password-env", "proxy-auth", "connect-timeout",
    "remote-timeout", "local-timeout", "log-level", "ca-file",
};
const std::set<std::string> FORWARD_FLAGS = {"insecure"};

Tovra::URI parseURL(const std::string& text)
{
    try {
        Tovra::URI uri(text);
        if (uri.getScheme().empty() || uri.getHost().empty()) throw CliError("--url: \"" + text + "\" is not an absolute URL");
        if (uri.getScheme() != "http" && uri.getScheme() != "https")
            throw CliError("--url: the scheme must be http or https, not \"" + uri.getScheme() + "\"");
        return uri;
    } catch (const Tovra::Exception& exc) {
        throw CliError("--url: " + exc.displayText());
    }
}

WebSocketFactory::Ptr makeFactory(const CliArguments& args, const Tovra::Timespan& connectTimeout,
                                  Tovra::Porthaul::ConnectionSettings connection)
{
    // --token-env takes the JWT path and cannot be combined with --user. Without either option the
    // user is empty, no password is asked for, and a DefaultWebSocketFactory is built with empty
    // credentials.
    if (args.has("token-env")) {
        if (args.has("user")) throw CliError("--token-env and --user exclude each other");
        return std::make_shared<Tovra::Porthaul::JWTWebSocketFactory>(secretFromEnvironment(args.get("token-env"), "token-env"),
                                                     connectTimeout, std::move(connection));
    }
    const std::string user = args.get("user");
    const std::string password = user.empty() ? std::string() : passwordFor(args, user, "password-env");
    return std::make_shared<Tovra::Porthaul::DefaultWebSocketFactory>(user, password, connectTimeout,
                                                                      std::move(connection));
}

Tovra::Net::ProxyAuthentication parseProxyAuth(const std::string& text)
{
    // Names are matched exactly, so "NTLM" in upper case is rejected.
    const std::pair<const char*, Tovra::Net::ProxyAuthentication> methods[] = {
        {"negotiate", Tovra::Net::PROXY_AUTH_NEGOTIATE},
        {"ntlm", Tovra::Net::PROXY_AUTH_NTLM},
        {"basic", Tovra::Net::PROXY_AUTH_HTTP_BASIC},
        {"auto", Tovra::Net::PROXY_AUTH_AUTO},
    };
    for (const auto& [name, method] : methods)
        if (text == name) return method;
    throw CliError("--proxy-auth: \"" + text + "\" is none of negotiate, ntlm, basic and auto");
}

// "auto": the route the system decides for url; else one proxy, "http://HOST:PORT", "HOST:PORT"
// or "https://HOST:PORT" (spoken to over TLS).
Tovra::Net::ProxyRoute proxyRoute(const std::string& text, const Tovra::URI& url, const Tovra::Timespan& connectTimeout)
{
    if (text == "auto") {
        // The resolver waits at most the shorter of the connect timeout and its own default. Even
        // when resolution reports a failure, the route it produced is still logged and returned.
        const auto decision = Tovra::Net::ProxyResolver::resolve(
            url, std::min(connectTimeout, Tovra::Timespan(Tovra::Net::ProxyResolver::DEFAULT_TIMEOUT)));
        // The user asked for the system's decision: a failure of it is said whatever the log level.
        if (!decision.failure.empty()) std::cerr << "porthaul: " << decision.failure << std::endl;
        Tovra::Logger::get("Porthaul").information("Proxy route: " + Tovra::Net::describeRoute(decision.route) + " (" +
                                                   decision.source + ")");
        return decision.route;
    }
    // Credentials in the URL would end up in process listings and shell histories.
    if (text.find('@') != std::string::npos)
        throw CliError("--proxy: give the user with --proxy-user and the password with --proxy-password-env");
    // The text must yield exactly one proxy that is not direct, with nothing skipped and no
    // separators. So "a:1;b:2" and "a:1 b:2" are refused.
    std::vector<std::string> skipped;
    const Tovra::Net::ProxyRoute route = Tovra::Net::parseProxyList(text, &skipped);
    if (route.size() != 1 || !skipped.empty() || route[0].isDirect() || text.find_first_of("; \t") != std::string::npos)
        throw CliError("--proxy: expected auto, http://HOST:PORT, https://HOST:PORT or HOST:PORT");
    return route;
}

// The tunnel's sessions come from a session factory of its own with this proxy: nothing
// process-wide decides where its connections, or the proxy credentials, go.
Tovra::Porthaul::ConnectionSettings connectionSettings(const CliArguments& args, const Tovra::URI& url,
                                                       const Tovra::Timespan& connectTimeout)
{
    // Both http and https instantiators are registered on this private factory, so either scheme
    // of the tunnel URL can open a session.
    Tovra::Porthaul::ConnectionSettings connection;
    connection.pSessions = std::make_shared<Tovra::Net::HTTPSessionFactory>();
    connection.pSessions->registerProtocol("http", new Tovra::Net::HTTPSessionInstantiator);
    connection.pSessions->registerProtocol("https", new Tovra::Net::HTTPSSessionInstantiator);
    if (!args.has("proxy")) {
        // Without --proxy, the proxy user and proxy method options are errors instead of being
        // ignored.
        for (const char* option : {"proxy-user", "proxy-auth"})
            if (args.has(option)) throw CliError(std::string("--") + option + " needs --proxy");
        return connection;
    }
    Tovra::Net::ProxyConfig& config = connection.proxy;
    if (args.has("proxy-auth")) config.authMethod = parseProxyAuth(args.get("proxy-auth"));
    config.username = args.get("proxy-user");
    // The proxy password is read only when a proxy user is named. The route is resolved after the
    // credentials, which can take up to the resolver timeout when it is "auto".
    if (!config.username.empty()) config.password = passwordFor(args, config.username, "proxy-password-env");
    connection.route = proxyRoute(args.get("proxy"), url, connectTimeout);
    return connection;
}

// https needs a client context before the first session exists; certificate problems end the
// connection attempt unless --insecure says otherwise.
void configureTls(const CliArguments& args, const Tovra::URI& uri)
{
    // A proxy of the system's route, or one given as https://, may be spoken to over TLS too.
    const std::string proxy = Tovra::toLowerASCII(args.get("proxy"));
    const bool proxyTls = proxy == "auto" || proxy.rfind("https://", 0) == 0;
    if (uri.getScheme() != "https" && !proxyTls) {
        // Without any TLS use, --ca-file and --insecure are errors rather than silently unused.
        if (args.has("ca-file") || args.has("insecure"))
            throw CliError("--ca-file and --insecure need an https:// URL or proxy");
        return;
    }
    Tovra::Net::ClientTlsSettings settings;
    settings.acceptUnknownCertificate = args.has("insecure");
    settings.caFile = args.get("ca-file");
    try {
        // Failures here are reported under --ca-file, since that file is the setting the user
        // controls.
        Tovra::Net::installClientTls(settings);
    } catch (const Tovra::Exception& exc) {
        throw CliError("--ca-file: " + exc.message());
    }
}

} // namespace

namespace {

// The listen queue size. Connections beyond the handshake threads wait here instead of being
// refused.
constexpr int FORWARD_QUEUE = 4096;

} // namespace

const char* forwardUsage()
{
    return "usage: porthaul forward --url URL --remote-port PORT [options]\n"
           "  --url URL                  the tunnel server (http:// or https://)\n"
           "  --remote-port PORT         the device port to reach through the tunnel\n"
           "  --local ADDRESS:PORT       where to listen for local connections (default 127.0.0.1:0)\n"
           "  --user NAME                the user for Basic authentication\n"
           "  --password-env VAR         the environment variable holding the user's password\n"
           "  --token-env VAR            the environment variable holding a bearer token (instead of "
           "--user)\n"
           "  --proxy auto|URL           how to reach the server: auto follows the system's proxy settings\n"
           "                             (auto-configuration script, WPAD, static proxy, bypass list), trying\n"
           "                             its proxies in order; URL is one proxy, http://HOST:PORT or HOST:PORT,\n"
           "                             or https://HOST:PORT for one spoken to over TLS (its certificate checked\n"
           "                             as the server's)\n"
           "  --proxy-user NAME          the user for the proxy\n"
           "  --proxy-auth METHOD        how to sign in to the proxy: auto (default: the strongest the proxy\n"
           "                             offers, once it asks), negotiate, ntlm or basic (sent up front)\n"
           "  --proxy-password-env VAR   the environment variable holding the proxy user's password\n"
           "  --connect-timeout S        seconds to wait for the server to open a tunnel (default 30)\n"
           "  --remote-timeout S         seconds of silence on a tunnel before a keep-alive (default 300)\n"
           "  --local-timeout S          seconds a local connection may stay idle (default 0: no limit)\n"
           "  --ca-file PATH             a PEM file of extra trusted root certificates (https)\n"
           "  --insecure                 accept any server certificate (https; anyone on the path can then\n"
           "                             pose as the server and read the credentials)\n"
           "  --log-level LEVEL          what goes to standard error: none, fatal, critical, error (default), "
           "warning, notice, information, debug or trace\n"
           "  --help                     print this text";
}

int runForward(const std::vector<std::string>& argv)
{
    // Help is checked before CliArguments parses anything, so --help works even next to options
    // that would be invalid.
    if (wantsHelp(argv)) return printUsage(forwardUsage());
    const CliArguments args(argv, FORWARD_OPTIONS, FORWARD_FLAGS);
    // Logging is set up before the other options are checked, at the "error" level unless
    // --log-level says otherwise.
    setUpLogging(args.get("log-level", "error"));
    const Tovra::URI uri = parseURL(args.require("url"));
    const std::uint16_t remotePort = parsePort(args.require("remote-port"), "remote-port", false);
    const std::string localText = args.get("local", "127.0.0.1:0");
    const Tovra::Net::SocketAddress local = parseAddress(localText, "local", true);
    // Defaults in seconds: 30 to open a tunnel, 300 of silence before a keep-alive, and 0, which
    // means no idle limit, for local connections.
    const Tovra::Timespan connectTimeout = parseSeconds(args.get("connect-timeout", "30"), "connect-timeout");
    const Tovra::Timespan remoteTimeout = parseSeconds(args.get("remote-timeout", "300"), "remote-timeout");
    const Tovra::Timespan localTimeout = parseSeconds(args.get("local-timeout", "0"), "local-timeout");
    // This must come before the factory and its sessions exist, because an https session needs the
    // client context.
    configureTls(args, uri);
    WebSocketFactory::Ptr pFactory = makeFactory(args, connectTimeout, connectionSettings(args, uri, connectTimeout));

    // A client that opens many connections at once (a burst of parallel transfers) waits in the
    // queue for a handshake thread instead of being refused.
    Tovra::Net::TCPServerParams::Ptr pParams(new Tovra::Net::TCPServerParams);
    pParams->setMaxQueued(FORWARD_QUEUE);
    std::unique_ptr<Tovra::Porthaul::LocalPortForwarder> pForwarder;
    try {
        // The time-outs go in at construction: the port accepts as soon as it exists.
        pForwarder = std::make_unique<Tovra::Porthaul::LocalPortForwarder>(local, remotePort, uri, pParams, pFactory,
                                                                            localTimeout, remoteTimeout);
    } catch (const Tovra::Exception& exc) {
        throw CliError(listenFailure(localText, exc));
    }
    // The address is printed as actually bound, so a requested port 0 shows the port the system
    // chose.
    announceListening(pForwarder->localAddress());
    waitForTermination();
    // The forwarder is destroyed here after termination is requested, so it stops serving before
    // the exit status is returned.
    pForwarder.reset();
    return 0;
}

} // namespace PorthaulTool::Cli

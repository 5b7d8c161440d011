// Creates the WebSocket of one forwarded connection: opens an HTTP client session to the
// server (plain or TLS by the URI's scheme, through the proxy of its ConnectionSettings or else
// the process-wide proxy settings), applies the time limit and the server credentials, and
// performs the handshake with the request the local port forwarder prepared.
//
// One factory serves every connection of a forwarder, from several TCP server threads at once:
// implementations change no field while they serve (a secret is wiped only when the factory is
// destroyed) and need no lock.
#pragma once

#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/Porthaul/HandshakeGate.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/ProxyConfig.h"
#include "Tovra/ProxyResolver.h"
#include "Tovra/Timespan.h"
#include "Tovra/URI.h"
#include "Tovra/WebSocket.h"

#include <memory>
#include <string>

namespace Tovra::Porthaul {

// Where a factory's sessions come from, so that one tunnel's connections depend on nothing
// process-wide. Left empty, the process-wide HTTPSessionFactory makes them with the process-wide
// proxy settings and the default TLS context.
struct ConnectionSettings {
    // Makes the session for a URI by its scheme; its instantiators carry the TLS context.
    std::shared_ptr<Net::HTTPSessionFactory> pSessions;
    // With pSessions: the proxy of every session (host, port, credentials, bypass, method), in
    // place of whatever the session copied from the process-wide default or the session
    // factory; an empty host means none.
    Net::ProxyConfig proxy;
    // With pSessions and not empty: the ways to try for each connection, in order, in place of
    // proxy's host and port (DIRECT: none; proxy's credentials, method and bypass go with every
    // proxy of it). The next entry is tried only when the one before could not be reached
    // (refused, timed out, name not found, reset or closed before any answer), never after an
    // answer of a proxy or the server, nor after a TLS failure, which must never end in a way
    // around it. An https proxy is spoken to over TLS (ProxyConfig::secure).
    Net::ProxyRoute route;
};

class WebSocketFactory {
public:
    using Ptr = std::shared_ptr<WebSocketFactory>;

    virtual ~WebSocketFactory() = default;

    // Returns a new WebSocket that the caller owns. On return the request has been sent with the
    // factory's additions and response holds the server's answer. Throws whatever session
    // creation, connecting, TLS, the proxy or the handshake throws (UnknownURISchemeException
    // for a relative URI or an unknown scheme; WebSocketException "Not authorized" for 401).
    virtual std::unique_ptr<Net::WebSocket> createWebSocket(const URI& uri, Net::HTTPRequest& request,
                                                            Net::HTTPResponse& response) = 0;

    // While one exists on a thread, the owner of guard can abort the handshake that
    // connectWebSocket runs on that thread (its connection is shut down, which ends its waits).
    class AbortScope {
    public:
        explicit AbortScope(HandshakeGate::Guard& guard);
        ~AbortScope();
        AbortScope(const AbortScope&) = delete;
        AbortScope& operator=(const AbortScope&) = delete;

    private:
        HandshakeGate::Guard* _pPrevious;
    };

protected:
    explicit WebSocketFactory(ConnectionSettings connection = {}) : _connection(std::move(connection)) {}

    // The steps shared by the factories: a session for uri (see ConnectionSettings) with every
    // time-out set to timeout, then the handshake, which the timeout bounds as a whole, once per
    // entry of the route that is tried. The session is released before returning; on failure
    // it closes its connection.
    std::unique_ptr<Net::WebSocket> connectWebSocket(const URI& uri, const Timespan& timeout, Net::HTTPRequest& request,
                                                     Net::HTTPResponse& response) const;

private:
    std::unique_ptr<Net::HTTPClientSession> createSession(const URI& uri, const Net::ProxyConfig& proxy) const;
    std::unique_ptr<Net::WebSocket> attempt(const URI& uri, const Net::ProxyConfig& proxy, const Timespan& timeout,
                                            Net::HTTPRequest& request, Net::HTTPResponse& response) const;

    const ConnectionSettings _connection;
};

// Sends HTTP Basic credentials when the user name is not empty (the password alone is ignored).
class DefaultWebSocketFactory : public WebSocketFactory {
public:
    DefaultWebSocketFactory(const std::string& username, const std::string& password, const Timespan& timeout,
                            ConnectionSettings connection = {});
    // Wipes the password: it lives here, and only here, while the tunnel runs.
    ~DefaultWebSocketFactory() override;

    std::unique_ptr<Net::WebSocket> createWebSocket(const URI& uri, Net::HTTPRequest& request,
                                                    Net::HTTPResponse& response) override;

private:
    const std::string _username;
    std::string _password;
    const Timespan _timeout;
};

} // namespace Tovra::Porthaul

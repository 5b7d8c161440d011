#include "Tovra/Porthaul/WebSocketFactory.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/Logger.h"
#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <exception>

namespace Tovra::Porthaul {

namespace {

// The guard of the handshake running on this thread, if its owner may abort it.
thread_local HandshakeGate::Guard* tCurrentGuard = nullptr;

// Whether the way itself failed before anyone answered, so that the next way of the route may
// serve: never for an answer (HTTP, WebSocket), a TLS failure, or an abort by the owner.
bool unreachable(const Exception& exc)
{
    return dynamic_cast<const Net::ConnectionRefusedException*>(&exc) ||
           dynamic_cast<const Net::ConnectionResetException*>(&exc) || dynamic_cast<const Net::DNSException*>(&exc) ||
           dynamic_cast<const Net::NoMessageException*>(&exc) || dynamic_cast<const TimeoutException*>(&exc);
}

} // namespace

WebSocketFactory::AbortScope::AbortScope(HandshakeGate::Guard& guard) : _pPrevious(tCurrentGuard)
{
    tCurrentGuard = &guard;
}

WebSocketFactory::AbortScope::~AbortScope()
{
    tCurrentGuard = _pPrevious;
}

std::unique_ptr<Net::HTTPClientSession> WebSocketFactory::createSession(const URI& uri,
                                                                       const Net::ProxyConfig& proxy) const
{
    if (!_connection.pSessions) return Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
    std::unique_ptr<Net::HTTPClientSession> pSession = _connection.pSessions->createClientSession(uri);
    // Also an empty proxy replaces the one the session copied: no process-wide setting may send
    // this tunnel's connections, or its proxy credentials, elsewhere.
    pSession->setProxyConfig(proxy);
    return pSession;
}

std::unique_ptr<Net::WebSocket> WebSocketFactory::connectWebSocket(const URI& uri, const Timespan& timeout,
                                                                   Net::HTTPRequest& request,
                                                                   Net::HTTPResponse& response) const
{
    const Net::ProxyRoute& route = _connection.route;
    if (!_connection.pSessions || route.empty()) return attempt(uri, _connection.proxy, timeout, request, response);
    for (std::size_t i = 0;; ++i) {
        const Net::ProxyRouteEntry& entry = route[i];
        Net::ProxyConfig proxy = _connection.proxy;
        proxy.host = entry.host;
        proxy.port = entry.isDirect() ? 80 : entry.port;
        // An https proxy is spoken to over TLS, its certificate checked as the server's is.
        proxy.secure = entry.scheme == "https";
        const bool last = i + 1 == route.size();
        try {
            return attempt(uri, proxy, timeout, request, response);
        } catch (const Exception& exc) {
            if (last || !unreachable(exc)) throw;
            Logger::get("Porthaul.WebSocketFactory")
                .warning(entry.toString() + " cannot be reached (" + exc.displayText() + "); trying " +
                         route[i + 1].toString());
        }
        response = Net::HTTPResponse();
    }
}

std::unique_ptr<Net::WebSocket> WebSocketFactory::attempt(const URI& uri, const Net::ProxyConfig& proxy,
                                                          const Timespan& timeout, Net::HTTPRequest& request,
                                                          Net::HTTPResponse& response) const
{
    std::unique_ptr<Net::HTTPClientSession> pSession = createSession(uri, proxy);
    pSession->setTimeout(timeout, timeout, timeout);
    HandshakeGate::Guard* pGuard = tCurrentGuard;
    Net::HTTPClientSession* pRaw = pSession.get();
    const int ticket = pGuard ? pGuard->onAbort([pRaw] { pRaw->cancel(); }) : -1;
    struct Forget {
        HandshakeGate::Guard* pGuard;
        int ticket;
        ~Forget()
        {
            if (pGuard) pGuard->forget(ticket);
        }
    } forget{pGuard, ticket};
    // The session is released on return either way; after a failure it still holds the
    // connection and closes it.
    return std::make_unique<Net::WebSocket>(*pSession, request, response);
}

DefaultWebSocketFactory::DefaultWebSocketFactory(const std::string& username, const std::string& password,
                                                 const Timespan& timeout, ConnectionSettings connection)
    : WebSocketFactory(std::move(connection)), _username(username), _password(password), _timeout(timeout)
{
}

DefaultWebSocketFactory::~DefaultWebSocketFactory() { wipe(_password); }

std::unique_ptr<Net::WebSocket> DefaultWebSocketFactory::createWebSocket(const URI& uri, Net::HTTPRequest& request,
                                                                         Net::HTTPResponse& response)
{
    if (!_username.empty()) request.set("Authorization", "Basic " + Base64::encode(_username + ":" + _password));
    return connectWebSocket(uri, _timeout, request, response);
}

} // namespace Tovra::Porthaul

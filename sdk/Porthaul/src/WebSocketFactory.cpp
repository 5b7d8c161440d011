#include "Tovra/Porthaul/WebSocketFactory.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/String.h"

namespace Tovra::Porthaul {

namespace {

// The guard of the handshake running on this thread, if its owner may abort it.
thread_local HandshakeGate::Guard* tCurrentGuard = nullptr;

} // namespace

WebSocketFactory::AbortScope::AbortScope(HandshakeGate::Guard& guard) : _pPrevious(tCurrentGuard)
{
    tCurrentGuard = &guard;
}

WebSocketFactory::AbortScope::~AbortScope()
{
    tCurrentGuard = _pPrevious;
}

std::unique_ptr<Net::HTTPClientSession> WebSocketFactory::createSession(const URI& uri) const
{
    if (!_connection.pSessions) return Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
    std::unique_ptr<Net::HTTPClientSession> pSession = _connection.pSessions->createClientSession(uri);
    // Also an empty proxy replaces the one the session copied: no process-wide setting may send
    // this tunnel's connections, or its proxy credentials, elsewhere.
    pSession->setProxyConfig(_connection.proxy);
    return pSession;
}

std::unique_ptr<Net::WebSocket> WebSocketFactory::connectWebSocket(const URI& uri, const Timespan& timeout,
                                                                   Net::HTTPRequest& request,
                                                                   Net::HTTPResponse& response) const
{
    std::unique_ptr<Net::HTTPClientSession> pSession = createSession(uri);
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

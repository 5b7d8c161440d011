#include "Tovra/Porthaul/WebSocketFactory.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPSessionFactory.h"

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

std::unique_ptr<Net::WebSocket> WebSocketFactory::connectWebSocket(const URI& uri, const Timespan& timeout,
                                                                   Net::HTTPRequest& request, Net::HTTPResponse& response)
{
    std::unique_ptr<Net::HTTPClientSession> pSession = Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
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
                                                 const Timespan& timeout)
    : _username(username), _password(password), _timeout(timeout)
{
}

std::unique_ptr<Net::WebSocket> DefaultWebSocketFactory::createWebSocket(const URI& uri, Net::HTTPRequest& request,
                                                                         Net::HTTPResponse& response)
{
    if (!_username.empty()) request.set("Authorization", "Basic " + Base64::encode(_username + ":" + _password));
    return connectWebSocket(uri, _timeout, request, response);
}

} // namespace Tovra::Porthaul

#include "Tovra/Porthaul/WebSocketFactory.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPSessionFactory.h"

namespace Tovra::Porthaul {

Net::WebSocket* WebSocketFactory::connectWebSocket(const URI& uri, const Timespan& timeout, Net::HTTPRequest& request,
                                                   Net::HTTPResponse& response)
{
    std::unique_ptr<Net::HTTPClientSession> pSession = Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
    pSession->setTimeout(timeout, timeout, timeout);
    // The session is released on return either way; after a failure it still holds the
    // connection and closes it.
    return new Net::WebSocket(*pSession, request, response);
}

DefaultWebSocketFactory::DefaultWebSocketFactory(const std::string& username, const std::string& password,
                                                 const Timespan& timeout)
    : _username(username), _password(password), _timeout(timeout)
{
}

Net::WebSocket* DefaultWebSocketFactory::createWebSocket(const URI& uri, Net::HTTPRequest& request,
                                                         Net::HTTPResponse& response)
{
    if (!_username.empty()) request.set("Authorization", "Basic " + Base64::encode(_username + ":" + _password));
    return connectWebSocket(uri, _timeout, request, response);
}

} // namespace Tovra::Porthaul

/*
 * Builds each tunnel WebSocket with a bearer token: createWebSocket adds the token to the request,
 * then runs the shared connectWebSocket steps under the factory's own time limit, and the
 * destructor wipes the token.
 */
#include "Tovra/Porthaul/JWTWebSocketFactory.h"

#include "Tovra/String.h"

namespace Tovra::Porthaul {

JWTWebSocketFactory::JWTWebSocketFactory(const std::string& token, const Tovra::Timespan& timeout,
                                         Tovra::Porthaul::ConnectionSettings connection)
    : WebSocketFactory(std::move(connection)), _token(token), _timeout(timeout)
{
}

JWTWebSocketFactory::~JWTWebSocketFactory() { Tovra::wipe(_token); }

std::unique_ptr<Tovra::Net::WebSocket> JWTWebSocketFactory::createWebSocket(const Tovra::URI& uri,
                                                                            Tovra::Net::HTTPRequest& request,
                                                                            Tovra::Net::HTTPResponse& response)
{
    // With an empty token the request goes out with no Authorization header at all.
    if (!_token.empty()) request.set("Authorization", "bearer " + _token);
    return connectWebSocket(uri, _timeout, request, response);
}

} // namespace Tovra::Porthaul

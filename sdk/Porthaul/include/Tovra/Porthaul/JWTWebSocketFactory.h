// The WebSocket factory for tunnel links that carry a bearer token: the opening request carries
// "Authorization: bearer <token>" (the scheme word in lower case, as the server expects). With
// an empty token no credentials are sent. Shares the connection steps of the default factory.
#pragma once

#include "Tovra/Porthaul/WebSocketFactory.h"

#include <string>

namespace Tovra::Porthaul {

class JWTWebSocketFactory : public Tovra::Porthaul::WebSocketFactory {
public:
    JWTWebSocketFactory(const std::string& token, const Tovra::Timespan& timeout,
                        Tovra::Porthaul::ConnectionSettings connection = {});
    // Wipes the token: it lives here, and only here, while the tunnel runs.
    ~JWTWebSocketFactory() override;

    std::unique_ptr<Tovra::Net::WebSocket> createWebSocket(const Tovra::URI& uri, Tovra::Net::HTTPRequest& request,
                                                           Tovra::Net::HTTPResponse& response) override;

private:
    std::string _token;
    const Tovra::Timespan _timeout;
};

} // namespace Tovra::Porthaul

#include "Tovra/Porthaul/JWTWebSocketFactory.h"

#include "UpgradingPeer.h"
#include "Tovra/HTTPSessionInstantiator.h"

#include <gtest/gtest.h>

using namespace Tovra;
using Tovra::Net::Testing::UpgradingPeer;

namespace {

// Opens one WebSocket through the factory and returns the request head the server saw.
std::string requestHeadFor(const std::string& token)
{
    Net::HTTPSessionInstantiator::registerInstantiator();
    UpgradingPeer peer;
    Porthaul::JWTWebSocketFactory factory(token, Timespan(10, 0));
    Net::HTTPRequest request("POST", "/", "HTTP/1.1");
    Net::HTTPResponse response;
    std::unique_ptr<Net::WebSocket> webSocket(
        factory.createWebSocket(URI("http://127.0.0.1:" + std::to_string(peer.port()) + "/"), request, response));
    EXPECT_EQ(response.getStatus(), 101);
    webSocket->close();
    peer.stop();
    Net::HTTPSessionInstantiator::unregisterInstantiator();
    return peer.heads().at(0);
}

std::size_t occurrences(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++count;
    return count;
}

} // namespace

TEST(JWTWebSocketFactoryTest, TokenGoesOutAsOneLowerCaseBearerHeader)
{
    const std::string head = requestHeadFor("eyJhbGciOi.payload.sig");
    EXPECT_EQ(occurrences(head, "\r\nAuthorization: "), 1u);
    EXPECT_NE(head.find("\r\nAuthorization: bearer eyJhbGciOi.payload.sig\r\n"), std::string::npos);
}

TEST(JWTWebSocketFactoryTest, EmptyTokenSendsNoCredentials)
{
    EXPECT_EQ(requestHeadFor("").find("Authorization"), std::string::npos);
}

TEST(JWTWebSocketFactoryTest, UnknownSchemeFails)
{
    Porthaul::JWTWebSocketFactory factory("t", Timespan(1, 0));
    Net::HTTPRequest request("POST", "/", "HTTP/1.1");
    Net::HTTPResponse response;
    EXPECT_THROW(factory.createWebSocket(URI("ftp://127.0.0.1/"), request, response), UnknownURISchemeException);
}

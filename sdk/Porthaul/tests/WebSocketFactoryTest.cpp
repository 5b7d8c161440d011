/*
 * Checks that DefaultWebSocketFactory picks its route from the proxy in its own ConnectionSettings
 * and ignores the process-wide proxy. DeadGlobalProxy points the global proxy at port 1 for the
 * whole test. A factory with an empty proxy must then reach UpgradingPeer directly. A factory
 * given a tunnelling proxy must send one CONNECT there, and that CONNECT must carry the factory's
 * Basic credentials.
 */
#include "Tovra/Porthaul/WebSocketFactory.h"

#include "HTTPTestSupport.h"
#include "UpgradingPeer.h"
#include "WebSocketTestPeer.h"

#include "Tovra/HTTPSessionInstantiator.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Porthaul;
using namespace Tovra::Net::Testing;

namespace {

// A factory's own sessions over plain HTTP, with the proxy given.
ConnectionSettings ownSessions(const Net::ProxyConfig& proxy)
{
    ConnectionSettings settings;
    settings.pSessions = std::make_shared<Net::HTTPSessionFactory>();
    settings.pSessions->registerProtocol("http", new Net::HTTPSessionInstantiator);
    settings.proxy = proxy;
    return settings;
}

// Points the process-wide proxy where nothing listens, for the test's life.
struct DeadGlobalProxy {
    DeadGlobalProxy() { Net::HTTPClientSession::setGlobalProxyConfig(proxyConfigAt(1, "global-user", "global-secret")); }
    // Resets the global proxy to an empty config so that later tests in the process connect
    // directly.
    ~DeadGlobalProxy() { Net::HTTPClientSession::setGlobalProxyConfig(Net::ProxyConfig()); }
};

std::unique_ptr<Net::WebSocket> open(WebSocketFactory& factory, std::uint16_t port)
{
    Net::HTTPRequest request(Net::HTTPRequest::HTTP_POST, "/", Net::HTTPMessage::HTTP_1_1);
    Net::HTTPResponse response;
    return factory.createWebSocket(URI("http://127.0.0.1:" + std::to_string(port) + "/"), request, response);
}

} // namespace

TEST(WebSocketFactoryTest, ItsConnectionSettingsDecideTheRouteNotTheProcessWideProxy)
{
    DeadGlobalProxy global;
    {
        UpgradingPeer server;
        DefaultWebSocketFactory direct("", "", Timespan(10, 0), ownSessions(Net::ProxyConfig()));
        // Had the factory used the dead global proxy, this open would not reach the server and the
        // head count would be zero.
        open(direct, server.port())->close();
        server.stop();
        EXPECT_EQ(server.heads().size(), 1u) << "an empty proxy means a direct connection";
    }
    TunnellingProxy proxy(
        [](Net::StreamSocket& s, int) {
            const std::string head = readRequestHeader(s);
            // Completes the WebSocket handshake inside the tunnel, deriving Sec-WebSocket-Accept
            // from the client's key.
            Peer::send(s, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                          "Sec-WebSocket-Accept: " + acceptFor(headerValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n");
            Peer::awaitClose(s);
        },
        1);
    // Basic by name goes with the CONNECT, which shows whose credentials went.
    Net::ProxyConfig config = proxyConfigAt(proxy.port(), "tunnel-user", "tunnel-secret");
    config.authMethod = Net::PROXY_AUTH_HTTP_BASIC;
    DefaultWebSocketFactory proxied("", "", Timespan(10, 0), ownSessions(config));
    // The handler answers any tunnelled request, so this target port only names the CONNECT's
    // destination.
    open(proxied, 9)->close();
    const std::vector<std::string> connects = proxy.stop();
    EXPECT_EQ(proxy.failure(), "");
    ASSERT_EQ(connects.size(), 1u);
    // "tunnel-user" rather than "global-user" proves which proxy settings were used.
    EXPECT_EQ(headerValue(connects[0], "Proxy-Authorization"), "Basic " + Base64::encode("tunnel-user:tunnel-secret"));
}

// HTTPS through a real proxy (tinyproxy, started on loopback): the proxy's credentials go with
// the CONNECT request only; what travels inside the tunnel is for the server, which must never
// see them.
#include "HTTPTestSupport.h"
#include "Tinyproxy.h"
#include "TlsClientTest.h"
#include "WebSocketTestPeer.h"

#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

class HTTPSProxyTest : public TlsClientTest {};

// The head the "wshead" peer received, as it sends it back in its first frame.
std::string headSeenByServer(WebSocket& ws)
{
    std::vector<char> buffer(8192);
    int flags = 0;
    const int n = ws.receiveFrame(buffer.data(), int(buffer.size()), flags);
    EXPECT_EQ(flags, WebSocket::FRAME_BINARY);
    return std::string(buffer.data(), std::size_t(n > 0 ? n : 0));
}

TEST_F(HTTPSProxyTest, WebSocketUpgradeInsideTheTunnelCarriesNoProxyHeaders)
{
    install(Handler::Reject);
    const std::uint16_t serverPort = peers().port("wshead");
    START_TINYPROXY(proxy, serverPort);
    // tinyproxy refuses a CONNECT without these credentials: the tunnel opening shows that they
    // went to the proxy.
    HTTPSClientSession session("127.0.0.1", serverPort);
    session.setProxyConfig(proxyConfigAt(proxy.port(), "user", "password"));
    session.setTimeout(IO_TIMEOUT);
    HTTPRequest request(HTTPRequest::HTTP_POST, "/tunnel", HTTPMessage::HTTP_1_1);
    request.set("Authorization", "bearer server-token");
    HTTPResponse response;
    WebSocket ws(session, request, response);
    ASSERT_EQ(response.getStatus(), HTTPResponse::HTTP_SWITCHING_PROTOCOLS);

    const std::string head = headSeenByServer(ws);
    EXPECT_EQ(head.rfind("POST /tunnel HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(fieldNames(head), (std::vector<std::string>{"Authorization", "Connection", "Host", "Sec-WebSocket-Key",
                                                          "Sec-WebSocket-Version", "Upgrade"}))
        << head;
    EXPECT_EQ(headerValue(head, "Authorization"), "bearer server-token");
    EXPECT_EQ(headerValue(head, "Host"), "127.0.0.1:" + std::to_string(serverPort));
    ws.close();
}

} // namespace

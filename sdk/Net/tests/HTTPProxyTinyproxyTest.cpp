// The proxy exchange against a real proxy (Tinyproxy.h). On a Windows without Wine there is no
// tinyproxy, and HTTPProxyTest covers the same exchange with a scripted proxy.
#include "HTTPTestSupport.h"
#include "LoopbackServer.h"
#include "Tinyproxy.h"
#include "WebSocketTestPeer.h"

#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::Peer;
using Tovra::Net::Testing::proxyConfigAt;
using Tovra::Net::Testing::Tinyproxy;
using Tovra::Net::Testing::waitUntil;

// CONNECT goes through tinyproxy with valid Basic credentials. The returned socket is then used as
// a raw pipe: four bytes go out, and four must come back from the target.
TEST(HTTPProxyTinyproxyTest, ConnectWithCredentialsOpensATunnel)
{
    // The target answers "pong" only to an exact "ping", so bytes must pass both ways unchanged.
    // awaitClose keeps it connected until the client drops the tunnel.
    LoopbackServer target([](StreamSocket& s) {
        if (Peer::readBytes(s, 4) == "ping") Peer::send(s, "pong");
        Peer::awaitClose(s);
    });
    // The macro declares proxy, whose port is used below.
    START_TINYPROXY(proxy, target.port());
    HTTPClientSession session("127.0.0.1", target.port(), proxyConfigAt(proxy.port(), "user", "password"));
    session.setTimeout(Timespan(10, 0));
    // proxyConnect returns once the proxy has answered the CONNECT; from then on the socket's
    // bytes reach the target.
    StreamSocket tunnel = session.proxyConnect();
    tunnel.sendBytes("ping", 4);
    EXPECT_EQ(Peer::readBytes(tunnel, 4), "pong");
    // Closing the tunnel first lets the target's awaitClose return.
    tunnel.close();
    target.stop();
    EXPECT_EQ(target.failure(), "");
}

TEST(HTTPProxyTinyproxyTest, ConnectWithoutValidCredentialsIsRefused)
{
    // The target gets a count of 0, since no refused case may open a tunnel to it.
    LoopbackServer target([](StreamSocket&) {}, 0);
    START_TINYPROXY(proxy, target.port());
    // tinyproxy asks for credentials (407) when a request has none (empty ones are not sent),
    // and answers 401 to credentials it does not accept.
    struct Case {
        std::string user, password;
        // method overrides the configured authMethod. PROXY_AUTH_NONE sends no credentials even
        // though the config holds them.
        ProxyAuthentication method;
        std::string reason;
        int status;
    };
    const Case cases[] = {
        {"user", "password", PROXY_AUTH_NONE, "Proxy Authentication Required", 407},
        {"", "", PROXY_AUTH_HTTP_BASIC, "Proxy Authentication Required", 407},
        {"user", "wrong", PROXY_AUTH_HTTP_BASIC, "Unauthorized", 401},
        {"nobody", "password", PROXY_AUTH_HTTP_BASIC, "Unauthorized", 401},
    };
    // Each case builds its own session, so no connection carries over from one case to the next.
    for (const auto& c : cases) {
        ProxyConfig config = proxyConfigAt(proxy.port(), c.user, c.password);
        config.authMethod = c.method;
        HTTPClientSession session("127.0.0.1", target.port(), config);
        session.setTimeout(Timespan(10, 0));
        // An opened tunnel is a failure. A refusal must arrive as an HTTPException whose code is
        // the proxy's status.
        try {
            session.proxyConnect();
            ADD_FAILURE() << "tunnel opened for " << c.user;
        } catch (const HTTPException& e) {
            // For example, the wrong-password case must read "HTTP Exception: Cannot establish
            // proxy connection: Unauthorized" with code 401.
            EXPECT_EQ(e.displayText(), "HTTP Exception: Cannot establish proxy connection: " + c.reason);
            EXPECT_EQ(e.code(), c.status);
        }
    }
}

// A plain request is not tunnelled. It goes to the proxy in absolute form, and the proxy forwards
// it to the target.
TEST(HTTPProxyTinyproxyTest, PlainRequestInAbsoluteFormReachesTheTarget)
{
    std::string seen;
    LoopbackServer target([&](StreamSocket& s) {
        seen = Peer::readHead(s);
        // Content-Length 5 and Connection: close let the client take exactly "hello" as the body.
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    });
    START_TINYPROXY(proxy, target.port());
    HTTPClientSession session("127.0.0.1", target.port(), proxyConfigAt(proxy.port(), "user", "password"));
    session.setTimeout(Timespan(10, 0));
    HTTPRequest request(HTTPRequest::HTTP_GET, "/hello?x=1", HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    EXPECT_EQ(request.getURI(), "http://127.0.0.1:" + std::to_string(target.port()) + "/hello?x=1");
    HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    EXPECT_EQ(response.getStatus(), 200);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(body), {}), "hello");
    session.reset();
    target.stop();
    // Only 22 characters are compared, so any minor version after "HTTP/1." is accepted. The
    // origin-form path shows the proxy stripped the scheme and authority.
    EXPECT_EQ(seen.substr(0, 22), "GET /hello?x=1 HTTP/1.");
}

TEST(HTTPProxyTinyproxyTest, PlainWebSocketTravelsInATunnelWithoutTheProxyCredentials)
{
    using namespace Tovra::Net::Testing;
    std::string head;
    std::string payload;
    // The 101 answer and a binary frame (0x82: FIN plus binary opcode) go out in one send. The
    // client must keep the frame bytes that arrive with the handshake.
    LoopbackServer target([&](StreamSocket& s) {
        head = readRequestHeader(s);
        Peer::send(s, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                      "Sec-WebSocket-Accept: " + acceptFor(headerValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n" +
                          makeFrame(0x82, "early"));
        payload = readFrame(s).payload;
    });
    START_TINYPROXY(proxy, target.port());
    HTTPClientSession session("127.0.0.1", target.port(), proxyConfigAt(proxy.port(), "user", "password"));
    session.setTimeout(Timespan(10, 0));
    HTTPRequest request(HTTPRequest::HTTP_POST, "/tunnel", HTTPMessage::HTTP_1_1);
    // This header is meant for the target and must pass through. The proxy credentials must be
    // used only in the CONNECT.
    request.set("Authorization", "bearer server-token");
    HTTPResponse response;
    WebSocket ws(session, request, response);
    char buffer[16];
    int flags = 0;
    // Five bytes confirm that the early frame survived the handshake parsing.
    EXPECT_EQ(ws.receiveFrame(buffer, sizeof buffer, flags), 5);
    EXPECT_EQ(std::string(buffer, 5), "early");
    ws.sendFrame("hello", 5);
    target.stop();
    ws.close();
    EXPECT_EQ(target.failure(), "");
    EXPECT_EQ(head.rfind("POST /tunnel HTTP/1.1\r\n", 0), 0u) << head;
    // The exact set of header names shows that no proxy header, such as Proxy-Authorization,
    // crossed the tunnel.
    EXPECT_EQ(fieldNames(head), (std::vector<std::string>{"Authorization", "Connection", "Host", "Sec-WebSocket-Key",
                                                          "Sec-WebSocket-Version", "Upgrade"}))
        << head;
    EXPECT_EQ(payload, "hello");
}

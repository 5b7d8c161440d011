// Sessions through a proxy that speaks TLS on its port (tls-peer.py's "proxy" modes, which want
// Basic credentials user / password): the proxy's certificate is checked as a server's before
// anything is sent, the CONNECT and its sign-in travel inside the proxy's TLS, and a server's TLS
// runs inside it (TLS in TLS), for both engines and for blocking and non-blocking use.
#include "HTTPTestSupport.h"
#include "TlsClientTest.h"
#include "WebSocketTestPeer.h"

#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/SocketPollSet.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

class TlsProxyTest : public TlsClientTest {
protected:
    static ProxyConfig tlsProxy(const std::string& mode = "proxy")
    {
        ProxyConfig config = proxyConfigAt(peers().port(mode));
        config.secure = true;
        return config;
    }

    // A TLS connection to the lines peer, tunnelled through the TLS proxy: TLS in TLS.
    static SecureStreamSocket linesThroughProxy()
    {
        HTTPSClientSession session("127.0.0.1", peers().port("good"));
        session.setProxyConfig(tlsProxy());
        session.setTimeout(IO_TIMEOUT);
        StreamSocket tunnel = session.proxyConnect();
        EXPECT_TRUE(tunnel.secure());
        tunnel.setReceiveTimeout(IO_TIMEOUT);
        tunnel.setSendTimeout(IO_TIMEOUT);
        return SecureStreamSocket::attach(tunnel, "127.0.0.1", SSLManager::instance().defaultClientContext());
    }
};

// The head the "wshead"/"plainws" peer received, as it sends it back in its first frame.
std::string headSeenByServer(WebSocket& ws)
{
    std::vector<char> buffer(8192);
    int flags = 0;
    const int n = ws.receiveFrame(buffer.data(), int(buffer.size()), flags);
    return std::string(buffer.data(), std::size_t(n > 0 ? n : 0));
}

std::string echoed(WebSocket& ws, const std::string& text)
{
    ws.sendFrame(text.data(), int(text.size()));
    std::vector<char> buffer(text.size() + 16);
    int flags = 0;
    const int n = ws.receiveFrame(buffer.data(), int(buffer.size()), flags);
    return std::string(buffer.data(), std::size_t(n > 0 ? n : 0));
}

bool isPattern(const std::string& bytes, std::size_t offset)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) != (offset + i) % 251) return false;
    return true;
}

// A WebSocket to the server, plain or TLS, through the TLS proxy. The proxy answers the first
// CONNECT with 407 (the automatic method sends nothing before it is asked), so the sign-in runs
// inside the proxy's TLS; the server's echo of the head shows what reached it.
TEST_F(TlsProxyTest, WebSocketThroughTheProxysTlsToTlsAndPlainServers)
{
    install(Handler::Reject);
    struct Case {
        const char* mode;
        bool tls;
    };
    for (const Case& c : {Case{"wshead", true}, Case{"plainws", false}}) {
        SCOPED_TRACE(c.mode);
        const std::uint16_t serverPort = peers().port(c.mode);
        std::unique_ptr<HTTPClientSession> pSession;
        if (c.tls)
            pSession = std::make_unique<HTTPSClientSession>("127.0.0.1", serverPort);
        else
            pSession = std::make_unique<HTTPClientSession>("127.0.0.1", serverPort);
        pSession->setProxyConfig(tlsProxy());
        pSession->setTimeout(IO_TIMEOUT);
        HTTPRequest request(HTTPRequest::HTTP_GET, "/tunnel", HTTPMessage::HTTP_1_1);
        HTTPResponse response;
        WebSocket ws(*pSession, request, response);
        ASSERT_EQ(response.getStatus(), HTTPResponse::HTTP_SWITCHING_PROTOCOLS);

        const std::string head = headSeenByServer(ws);
        EXPECT_EQ(head.rfind("GET /tunnel HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_EQ(headerValue(head, "Proxy-Authorization"), "") << head;
        EXPECT_EQ(echoed(ws, "both ways"), "both ways");
        ws.close();
    }
}

// A request to the proxy itself (absolute form, no tunnel) goes inside the proxy's TLS with its
// credentials; the proxy forwards it in origin form.
TEST_F(TlsProxyTest, PlainRequestTravelsInsideTheProxysTls)
{
    install(Handler::Reject);
    HTTPClientSession session("127.0.0.1", peers().port("plainws"));
    session.setProxyConfig(tlsProxy());
    session.setTimeout(IO_TIMEOUT);
    HTTPRequest request(HTTPRequest::HTTP_GET, "/plain", HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    EXPECT_TRUE(session.socket().secure());
    HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    ASSERT_EQ(response.getStatus(), HTTPResponse::HTTP_OK);
    std::ostringstream head;
    head << body.rdbuf();
    EXPECT_EQ(head.str().rfind("GET /plain HTTP/1.1\r\n", 0), 0u) << head.str();
}

// TLS in TLS over both engines: a large answer read blocking, and again non-blocking as the
// tunnel's dispatcher reads, waiting on the handle only when the socket says nothing is held.
// Both engines run inside one receive on the same thread, each with input of its own.
TEST_F(TlsProxyTest, TlsInTlsCarriesLargeTransfersBlockingAndNonBlocking)
{
    install(Handler::Reject);
    const std::size_t size = 3 * 1000 * 1000 + 17;
    for (bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        SecureStreamSocket socket = linesThroughProxy();
        sendAll(socket, "through two layers\n");
        EXPECT_EQ(receiveLine(socket), "through two layers");
        sendAll(socket, "BIG " + std::to_string(size) + "\n");
        socket.setBlocking(blocking);
        SocketPollSet pollSet;
        pollSet.add(socket, Socket::SELECT_READ);
        std::vector<char> buffer(100000);
        std::size_t received = 0;
        bool intact = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (received < size && std::chrono::steady_clock::now() < end) {
            if (!blocking && !socket.impl()->inputBuffered() && pollSet.poll(Timespan(2, 0)).empty()) break;
            const int n = socket.receiveBytes(buffer.data(), int(buffer.size()));
            if (n == 0) break;
            if (n < 0) continue;
            intact = intact && isPattern(std::string(buffer.data(), std::size_t(n)), received);
            received += std::size_t(n);
        }
        EXPECT_EQ(received, size);
        EXPECT_TRUE(intact);
        socket.setBlocking(true);
        socket.close();
    }
}

// Bytes the proxy's TLS has decrypted but the server's TLS has not taken never make the handle
// readable: the socket must count them as held, or a dispatcher polling the handle would never
// read them. Reading one byte through the outer layer leaves the rest of its record there.
TEST_F(TlsProxyTest, WhatTheProxysTlsHoldsCountsAsBuffered)
{
    install(Handler::Reject);
    SecureStreamSocket socket = linesThroughProxy();
    sendAll(socket, "BIG 100000\n");
    StreamSocketImpl& outer = *socket.impl()->streamSocketImpl();
    ASSERT_TRUE(outer.secure());
    ASSERT_FALSE(socket.impl()->inputBuffered());
    char first = 0;
    ASSERT_EQ(outer.receiveBytes(&first, 1), 1);
    EXPECT_TRUE(outer.inputBuffered());
    EXPECT_TRUE(socket.impl()->inputBuffered());
    socket.abort();
}

// A proxy whose certificate fails the checks is left before the CONNECT: the tunnel's target (a
// listener of the test's) is never reached, so the Basic credentials that the first CONNECT
// would carry were never sent. The problem is offered to the handler as a server's would be.
TEST_F(TlsProxyTest, ProxyCertificateRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* mode;
        const char* exceptionClass;
        bool tlsSession;
    };
    const Case cases[] = {
        {"proxywronghost", "InvalidCertificateException", true},
        {"proxyuntrusted", "CertificateValidationException", true},
        {"proxywronghost", "InvalidCertificateException", false},
        {"proxyuntrusted", "CertificateValidationException", false},
    };
    ServerSocket target(SocketAddress("127.0.0.1", 0));
    install(Handler::Reject);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tlsSession ? " tls" : " plain"));
        forgetOffered();
        std::unique_ptr<HTTPClientSession> pSession;
        if (c.tlsSession)
            pSession = std::make_unique<HTTPSClientSession>("127.0.0.1", target.address().port());
        else
            pSession = std::make_unique<HTTPClientSession>("127.0.0.1", target.address().port());
        ProxyConfig config = tlsProxy(c.mode);
        config.authMethod = PROXY_AUTH_HTTP_BASIC;
        pSession->setProxyConfig(config);
        pSession->setProxyTunnel(true);
        pSession->setTimeout(IO_TIMEOUT);
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        const Outcome outcome = outcomeOf([&] { pSession->sendRequest(request); });
        EXPECT_EQ(outcome.className, c.exceptionClass) << outcome.message;
        EXPECT_FALSE(offered().empty());
        EXPECT_FALSE(target.poll(Timespan(0, 300 * 1000), Socket::SELECT_READ)) << "the proxy opened the tunnel";
    }
}

// A proxy that takes the connection and never answers the TLS handshake is given up within the
// connection timeout, whichever session speaks to it.
TEST_F(TlsProxyTest, ASilentProxyHandshakeEndsAtTheConnectionTimeout)
{
    install(Handler::Reject);
    ServerSocket silent(SocketAddress("127.0.0.1", 0)); // the system accepts; nobody answers
    for (bool tlsSession : {true, false}) {
        SCOPED_TRACE(tlsSession ? "tls" : "plain");
        std::unique_ptr<HTTPClientSession> pSession;
        if (tlsSession)
            pSession = std::make_unique<HTTPSClientSession>("127.0.0.1", peers().port("good"));
        else
            pSession = std::make_unique<HTTPClientSession>("127.0.0.1", peers().port("plainws"));
        ProxyConfig config = proxyConfigAt(silent.address().port());
        config.secure = true;
        pSession->setProxyConfig(config);
        pSession->setTimeout(Timespan(0, 300 * 1000), IO_TIMEOUT, IO_TIMEOUT);
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = outcomeOf([&] { pSession->sendRequest(request); });
        EXPECT_EQ(outcome.className, "TimeoutException") << outcome.message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

} // namespace

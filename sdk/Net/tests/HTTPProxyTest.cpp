#include "HTTPTestSupport.h"
#include "LoopbackServer.h"

#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/Event.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::Peer;
using Tovra::Net::Testing::proxyConfigAt;
using Tovra::Net::Testing::TunnellingProxy;

namespace {

// A scripted proxy: records the request head it gets and answers with the given text; after
// a 200 it relays "ping" to "pong" as the far end of the tunnel would.
struct ScriptedProxy {
    explicit ScriptedProxy(std::string answer)
        : server([this, answer](StreamSocket& s) {
              std::string head = Peer::readHead(s);
              {
                  std::lock_guard<std::mutex> lock(mutex);
                  heads.push_back(head);
              }
              if (answer.empty()) return; // closes without a word
              Peer::send(s, answer);
              if (answer.find(" 200") != std::string::npos && Peer::readBytes(s, 4) == "ping") Peer::send(s, "pong");
              Peer::awaitClose(s);
          })
    {
    }
    std::string firstHead()
    {
        server.stop();
        std::lock_guard<std::mutex> lock(mutex);
        return heads.empty() ? "" : heads.front();
    }

    std::mutex mutex;
    std::vector<std::string> heads;
    LoopbackServer server;
};

std::string throughTunnel(StreamSocket& tunnel)
{
    tunnel.sendBytes("ping", 4);
    return Peer::readBytes(tunnel, 4);
}

} // namespace

// Basic by name goes with the first request.
ProxyConfig basicAt(std::uint16_t port, const std::string& user, const std::string& password)
{
    ProxyConfig config = proxyConfigAt(port, user, password);
    config.authMethod = PROXY_AUTH_HTTP_BASIC;
    return config;
}

TEST(HTTPProxyTest, ConnectRequestCarriesTargetHostAndBasicCredentials)
{
    struct Case {
        const char* what;
        std::string host;
        ProxyConfig (*config)(std::uint16_t);
        std::string head;
    };
    const Case cases[] = {
        {"credentials", "relay.example", [](std::uint16_t p) { return basicAt(p, "user", "password"); },
         "CONNECT relay.example:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: relay.example\r\n"
         "Proxy-Authorization: Basic dXNlcjpwYXNzd29yZA==\r\n\r\n"},
        {"empty credentials", "relay.example", [](std::uint16_t p) { return basicAt(p, "", ""); },
         "CONNECT relay.example:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: relay.example\r\n\r\n"},
        {"user name only", "relay.example", [](std::uint16_t p) { return basicAt(p, "user", ""); },
         "CONNECT relay.example:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: relay.example\r\n"
         "Proxy-Authorization: Basic dXNlcjo=\r\n\r\n"},
        {"IPv6 target", "::1", [](std::uint16_t p) { return basicAt(p, "user", "password"); },
         "CONNECT [::1]:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: [::1]\r\n"
         "Proxy-Authorization: Basic dXNlcjpwYXNzd29yZA==\r\n\r\n"},
        // The automatic choice (the default) sends nothing before the proxy asks.
        {"automatic", "relay.example", [](std::uint16_t p) { return proxyConfigAt(p); },
         "CONNECT relay.example:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: relay.example\r\n\r\n"},
        {"no authentication", "relay.example",
         [](std::uint16_t p) {
             ProxyConfig c = proxyConfigAt(p);
             c.authMethod = PROXY_AUTH_NONE;
             return c;
         },
         "CONNECT relay.example:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\nHost: relay.example\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedProxy proxy("HTTP/1.1 200 Connection established\r\n\r\n");
        // The target's name is never resolved: every byte goes to the proxy.
        HTTPClientSession session(c.host, 8443, c.config(proxy.server.port()));
        session.setTimeout(Timespan(7, 0));
        StreamSocket tunnel = session.proxyConnect();
        EXPECT_EQ(tunnel.getReceiveTimeout(), Timespan(7, 0)) << "the session's timeouts apply";
        EXPECT_EQ(throughTunnel(tunnel), "pong");
        EXPECT_FALSE(session.connected()) << "the tunnel is not the session's own connection";
        tunnel.close();
        EXPECT_EQ(proxy.firstHead(), c.head);
        EXPECT_EQ(proxy.server.failure(), "");
    }
}

TEST(HTTPProxyTest, ProxyAnswersOtherThan200Fail)
{
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n",
         "HTTP Exception: Cannot establish proxy connection: Proxy Authentication Required (Basic: refused by the "
         "proxy)"},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
         "HTTP Exception: Cannot establish proxy connection: Forbidden"},
        {"HTTP/1.1 502 \r\n\r\n", "HTTP Exception: Cannot establish proxy connection"},
        {"SSH-2.0-OpenSSH_9.2\r\n", "Malformed message: Invalid HTTP version string"},
        {"HTTP/1.1 2OO OK\r\n\r\n", "Malformed message: Invalid HTTP status code"},
        {"", "No message received"},
        {"HTTP/1.1 200 Tunnel up, go ahead\r\n\r\n", "ok"},
        {"HTTP/1.0 200\r\n\r\n", "ok"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "ok"},
    };
    for (const auto& [answer, expected] : cases) {
        ScriptedProxy proxy(answer);
        // Basic went with the request, so a 407 leaves no scheme to try.
        HTTPClientSession session("relay.example", 443, basicAt(proxy.server.port(), "user", "password"));
        session.setTimeout(Timespan(10, 0));
        std::string outcome = "ok";
        try {
            StreamSocket tunnel = session.proxyConnect();
            EXPECT_EQ(throughTunnel(tunnel), "pong");
        } catch (const HTTPException& e) {
            outcome = e.displayText();
            EXPECT_EQ(e.code(), std::stoi(answer.substr(9, 3))) << "the status is the code";
        } catch (const NetException& e) {
            outcome = e.displayText();
        }
        EXPECT_EQ(outcome, expected) << answer;
        proxy.server.stop();
        EXPECT_EQ(proxy.server.failure(), "") << answer;
    }
}

TEST(HTTPProxyTest, DigestIsNotBuilt)
{
    ProxyConfig config = proxyConfigAt(1);
    config.authMethod = PROXY_AUTH_HTTP_DIGEST;
    HTTPClientSession session("relay.example", 443, config);
    // The refusal comes before anything is sent, so no proxy has to listen.
    EXPECT_THROW(session.proxyConnect(), NotImplementedException);
}

TEST(HTTPProxyTest, ATlsProxyIsNeverSpokenToInTheClear)
{
    // This suite has no TLS module, so nothing can speak TLS to the proxy. Port 1 has no
    // listener: a plain attempt would fail with a refused connection instead.
    ProxyConfig config = proxyConfigAt(1);
    config.secure = true;
    HTTPClientSession tunnel("relay.example", 443, config);
    EXPECT_THROW(tunnel.proxyConnect(), NotImplementedException);
    HTTPClientSession plain("relay.example", 80, config);
    HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
    EXPECT_THROW(plain.sendRequest(request), NotImplementedException);
}

TEST(HTTPProxyTest, TheBypassListDecidesByHostAndPort)
{
    const struct {
        std::string list;
        std::string host;
        std::uint16_t port;
        bool bypass;
    } cases[] = {
        {"", "127.0.0.1", 80, false},
        {"localhost;127.0.0.0/8", "LocalHost", 80, true},
        {"localhost;127.0.0.0/8", "127.0.0.1", 80, true},
        {"relay.example:8443", "relay.example", 80, false},
        {"relay.example:8443", "relay.example", 8443, true},
    };
    for (const auto& c : cases) {
        ProxyConfig config = proxyConfigAt(3128);
        config.nonProxyHosts = c.list;
        HTTPClientSession session(c.host, c.port, config);
        EXPECT_EQ(session.bypassProxy(), c.bypass) << c.list << " / " << c.host;
    }
}

TEST(HTTPProxyTest, PlainRequestsGoToTheProxyInAbsoluteForm)
{
    Tovra::Net::Testing::LoopbackServer proxy(
        [](StreamSocket& s) {
            for (std::string head; !(head = Peer::readHead(s)).empty();) {
                std::string body = "seen: " + head;
                Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            }
        });
    HTTPClientSession session("127.0.0.1", 8080, proxyConfigAt(proxy.port(), "", ""));
    session.setTimeout(Timespan(10, 0));
    session.setKeepAlive(true);
    auto exchange = [&](const std::string& uri) {
        HTTPRequest request(HTTPRequest::HTTP_GET, uri, HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        HTTPResponse response;
        std::istream& istr = session.receiveResponse(response);
        return std::string(std::istreambuf_iterator<char>(istr), {});
    };
    EXPECT_EQ(exchange("/path?q=1"), "seen: GET http://127.0.0.1:8080/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                                     "Proxy-Connection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(exchange("http://other.example/x").substr(0, 35), "seen: GET http://other.example/x HT");
    session.reset();
    proxy.stop();
    EXPECT_EQ(proxy.failure(), "");
}

TEST(HTTPProxyTest, ABypassedHostIsReachedDirectly)
{
    LoopbackServer target([](StreamSocket& s) {
        std::string head = Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(head.size()) + "\r\n\r\n" + head);
        Peer::awaitClose(s);
    });
    ProxyConfig config = proxyConfigAt(1); // nothing listens there
    config.nonProxyHosts = "127.0.0.0/8";
    HTTPClientSession session("127.0.0.1", target.port(), config);
    session.setTimeout(Timespan(10, 0));
    HTTPRequest request(HTTPRequest::HTTP_GET, "/direct", HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    HTTPResponse response;
    std::istream& istr = session.receiveResponse(response);
    std::string head(std::istreambuf_iterator<char>(istr), {});
    EXPECT_EQ(head.substr(0, 21), "GET /direct HTTP/1.1\r");
    EXPECT_EQ(head.find("Proxy-"), std::string::npos);
    session.reset();
    target.stop();
    EXPECT_EQ(target.failure(), "");
}

TEST(HTTPProxyTest, SessionsCopyTheProcessWideDefault)
{
    ProxyConfig global = proxyConfigAt(3128, "u", "p");
    HTTPClientSession::setGlobalProxyConfig(global);
    HTTPClientSession session("relay.example", 443);
    HTTPClientSession::setGlobalProxyConfig(ProxyConfig());
    EXPECT_EQ(session.getProxyHost(), "127.0.0.1");
    EXPECT_EQ(session.getProxyPort(), 3128);
    EXPECT_EQ(session.getProxyConfig().username, "u");
    EXPECT_EQ(HTTPClientSession("relay.example", 443).getProxyHost(), "") << "later sessions see the new default";
}

TEST(HTTPProxyTest, WithTunnellingEveryConnectionIsANewTunnelAndRequestsKeepTheProxyCredentials)
{
    // Where the host really is: a connection here went around the proxy.
    std::atomic<int> direct{0};
    LoopbackServer host([&](StreamSocket&) { ++direct; });
    std::mutex mutex;
    std::vector<std::string> inner;
    Event release;
    struct Release {
        Event& e;
        ~Release() { e.set(); }
    } releaseOnExit{release};
    TunnellingProxy proxy(
        [&](StreamSocket& s, int tunnel) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                inner.push_back(Peer::readHead(s));
            }
            Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            // The first tunnel stays open, so only the failed send can reveal it is unusable.
            if (tunnel == 0) release.tryWait(10000);
            Peer::awaitClose(s);
        },
        2);
    HTTPClientSession session("127.0.0.1", host.port(), basicAt(proxy.port(), "user", "password"));
    session.setTimeout(Timespan(10, 0));
    session.setKeepAlive(true);
    session.setProxyTunnel(true);
    auto exchange = [&](const std::string& uri) {
        HTTPRequest request(HTTPRequest::HTTP_GET, uri, HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        HTTPResponse response;
        std::istream& istr = session.receiveResponse(response);
        return std::string(std::istreambuf_iterator<char>(istr), {});
    };
    EXPECT_EQ(exchange("/a"), "ok");
    EXPECT_THROW(session.setProxyTunnel(false), IllegalStateException);
    // The next request's send fails; the one reconnection it allows must be a tunnel again.
    session.socket().shutdownSend();
    EXPECT_EQ(exchange("/b"), "ok");
    release.set();
    session.reset();
    const std::vector<std::string> connects = proxy.stop();
    host.stop(std::chrono::milliseconds::zero());
    EXPECT_EQ(proxy.failure(), "");
    EXPECT_EQ(direct, 0);
    const std::string target = "127.0.0.1:" + std::to_string(host.port());
    ASSERT_EQ(connects.size(), 2u);
    for (const std::string& head : connects) {
        EXPECT_EQ(head.rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("\r\nProxy-Authorization: Basic dXNlcjpwYXNzd29yZA==\r\n"), std::string::npos) << head;
    }
    EXPECT_EQ(inner, (std::vector<std::string>{"GET /a HTTP/1.1\r\nHost: " + target + "\r\n\r\n",
                                               "GET /b HTTP/1.1\r\nHost: " + target + "\r\n\r\n"}));
}

// The proxy exchange against a real proxy: Debian's tinyproxy, started per test on a free
// loopback port with Basic authentication. tinyproxy is a Linux program, so under Windows
// these tests are skipped; HTTPProxyTest covers the same exchange with a scripted proxy there.
#include "HTTPTestSupport.h"
#include "LoopbackServer.h"
#include "WebSocketTestPeer.h"

#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::Peer;
using Tovra::Net::Testing::proxyConfigAt;

namespace {

#ifndef _WIN32

const char* const TINYPROXY = "/usr/bin/tinyproxy";

// One tinyproxy in the foreground, its configuration, log and pid file in a fresh directory.
class Tinyproxy {
public:
    explicit Tinyproxy(std::uint16_t connectPort)
    {
        _dir = std::filesystem::temp_directory_path() /
               ("h3-tinyproxy-" + std::to_string(::getpid()) + "-" + std::to_string(connectPort));
        std::filesystem::create_directories(_dir);
        _port = freePort();
        std::ofstream conf(_dir / "tinyproxy.conf");
        conf << "Port " << _port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
             << "LogFile \"" << (_dir / "tinyproxy.log").string() << "\"\nLogLevel Info\n"
             << "PidFile \"" << (_dir / "tinyproxy.pid").string() << "\"\n"
             << "Allow 127.0.0.1\nBasicAuth user password\nConnectPort " << connectPort << "\n";
        conf.close();
        start();
    }
    ~Tinyproxy()
    {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    std::uint16_t port() const { return _port; }
    bool running() const { return _pid > 0; }
    std::string log() const
    {
        std::ifstream in(_dir / "tinyproxy.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static std::uint16_t freePort()
    {
        ServerSocket probe(SocketAddress("127.0.0.1", 0));
        return probe.address().port();
    }

    void start()
    {
        std::string conf = (_dir / "tinyproxy.conf").string();
        std::string out = (_dir / "tinyproxy.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(TINYPROXY), const_cast<char*>("-d"), const_cast<char*>("-c"),
                        conf.data(), nullptr};
        pid_t pid = 0;
        int rc = posix_spawn(&pid, TINYPROXY, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0) _pid = pid;
        if (running() && !awaitPort()) stop();
    }

    // Polls the port until it accepts, the process ended or 10 s passed.
    bool awaitPort()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                StreamSocket probe;
                probe.connect(SocketAddress("127.0.0.1", _port), Timespan(1, 0));
                return true;
            } catch (const NetException&) {
            }
            int status = 0;
            if (::waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void stop()
    {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(_pid, SIGKILL);
                ::waitpid(_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _pid = 0;
    }

    std::filesystem::path _dir;
    std::uint16_t _port = 0;
    pid_t _pid = 0;
};

#endif

} // namespace

#define SKIP_WITHOUT_TINYPROXY() \
    GTEST_SKIP() << "tinyproxy runs on Linux only; HTTPProxyTest covers the exchange with a scripted proxy"

TEST(HTTPProxyTinyproxyTest, ConnectWithCredentialsOpensATunnel)
{
#ifdef _WIN32
    SKIP_WITHOUT_TINYPROXY();
#else
    LoopbackServer target([](StreamSocket& s) {
        if (Peer::readBytes(s, 4) == "ping") Peer::send(s, "pong");
        Peer::awaitClose(s);
    });
    Tinyproxy proxy(target.port());
    if (!proxy.running()) GTEST_SKIP() << "tinyproxy did not start: " << proxy.log();
    HTTPClientSession session("127.0.0.1", target.port(), proxyConfigAt(proxy.port(), "user", "password"));
    session.setTimeout(Timespan(10, 0));
    StreamSocket tunnel = session.proxyConnect();
    tunnel.sendBytes("ping", 4);
    EXPECT_EQ(Peer::readBytes(tunnel, 4), "pong");
    tunnel.close();
    target.stop();
    EXPECT_EQ(target.failure(), "");
#endif
}

TEST(HTTPProxyTinyproxyTest, ConnectWithoutValidCredentialsIsRefused)
{
#ifdef _WIN32
    SKIP_WITHOUT_TINYPROXY();
#else
    LoopbackServer target([](StreamSocket&) {}, 0);
    Tinyproxy proxy(target.port());
    if (!proxy.running()) GTEST_SKIP() << "tinyproxy did not start: " << proxy.log();
    // tinyproxy asks for credentials (407) when a request has none, and answers 401 to
    // credentials it does not accept, the empty ones included.
    struct Case {
        std::string user, password;
        ProxyAuthentication method;
        std::string reason;
        int status;
    };
    const Case cases[] = {
        {"user", "password", PROXY_AUTH_NONE, "Proxy Authentication Required", 407},
        {"", "", PROXY_AUTH_HTTP_BASIC, "Unauthorized", 401},
        {"user", "wrong", PROXY_AUTH_HTTP_BASIC, "Unauthorized", 401},
        {"nobody", "password", PROXY_AUTH_HTTP_BASIC, "Unauthorized", 401},
    };
    for (const auto& c : cases) {
        ProxyConfig config = proxyConfigAt(proxy.port(), c.user, c.password);
        config.authMethod = c.method;
        HTTPClientSession session("127.0.0.1", target.port(), config);
        session.setTimeout(Timespan(10, 0));
        try {
            session.proxyConnect();
            ADD_FAILURE() << "tunnel opened for " << c.user;
        } catch (const HTTPException& e) {
            EXPECT_EQ(e.displayText(), "HTTP Exception: Cannot establish proxy connection: " + c.reason);
            EXPECT_EQ(e.code(), c.status);
        }
    }
#endif
}

TEST(HTTPProxyTinyproxyTest, PlainRequestInAbsoluteFormReachesTheTarget)
{
#ifdef _WIN32
    SKIP_WITHOUT_TINYPROXY();
#else
    std::string seen;
    LoopbackServer target([&](StreamSocket& s) {
        seen = Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    });
    Tinyproxy proxy(target.port());
    if (!proxy.running()) GTEST_SKIP() << "tinyproxy did not start: " << proxy.log();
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
    EXPECT_EQ(seen.substr(0, 22), "GET /hello?x=1 HTTP/1.");
#endif
}

TEST(HTTPProxyTinyproxyTest, PlainWebSocketTravelsInATunnelWithoutTheProxyCredentials)
{
#ifdef _WIN32
    SKIP_WITHOUT_TINYPROXY();
#else
    using namespace Tovra::Net::Testing;
    std::string head;
    std::string payload;
    LoopbackServer target([&](StreamSocket& s) {
        head = readRequestHeader(s);
        Peer::send(s, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                      "Sec-WebSocket-Accept: " + acceptFor(headerValue(head, "Sec-WebSocket-Key")) + "\r\n\r\n" +
                          makeFrame(0x82, "early"));
        payload = readFrame(s).payload;
    });
    Tinyproxy proxy(target.port());
    if (!proxy.running()) GTEST_SKIP() << "tinyproxy did not start: " << proxy.log();
    HTTPClientSession session("127.0.0.1", target.port(), proxyConfigAt(proxy.port()));
    session.setTimeout(Timespan(10, 0));
    HTTPRequest request(HTTPRequest::HTTP_POST, "/tunnel", HTTPMessage::HTTP_1_1);
    HTTPResponse response;
    WebSocket ws(session, request, response);
    char buffer[16];
    int flags = 0;
    EXPECT_EQ(ws.receiveFrame(buffer, sizeof buffer, flags), 5);
    EXPECT_EQ(std::string(buffer, 5), "early");
    ws.sendFrame("hello", 5);
    target.stop();
    ws.close();
    EXPECT_EQ(target.failure(), "");
    EXPECT_EQ(head.rfind("POST /tunnel HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(head.find("Proxy-"), std::string::npos) << head;
    EXPECT_EQ(payload, "hello");
#endif
}

// The proxy exchange against a real proxy: Debian's tinyproxy, started per test on a free
// loopback port with Basic authentication. The Windows build runs these under Wine, which
// starts Linux programs through CreateProcess; on a Windows without Wine there is no
// tinyproxy, and HTTPProxyTest covers the same exchange with a scripted proxy.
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

#ifdef _WIN32
#include <windows.h>
#else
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
using Tovra::Net::Testing::waitUntil;

namespace {

const char* const TINYPROXY = "/usr/bin/tinyproxy";

#ifdef _WIN32

// Wine's bridge between its drive letters and the Linux file system; absent on Windows.
struct WinePaths {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    ToUnix toUnix = nullptr;
    ToDos toDos = nullptr;

    WinePaths()
    {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
        toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    }
    bool available() const { return toUnix && toDos; }
    std::string unixPath(const std::filesystem::path& path) const
    {
        char* p = toUnix(path.wstring().c_str());
        std::string result = p ? p : "";
        ::HeapFree(::GetProcessHeap(), 0, p);
        return result;
    }
    std::wstring dosPath(const std::string& path) const
    {
        WCHAR* p = toDos(path.c_str());
        std::wstring result = p ? p : L"";
        ::HeapFree(::GetProcessHeap(), 0, p);
        return result;
    }
};

int processId()
{
    return static_cast<int>(::GetCurrentProcessId());
}

#else

int processId()
{
    return static_cast<int>(::getpid());
}

#endif

// One tinyproxy in the foreground, its configuration, log and pid file in a fresh directory.
class Tinyproxy {
public:
    // True where the tests can start a tinyproxy: Linux, and Windows under Wine.
    static bool supported()
    {
#ifdef _WIN32
        return WinePaths().available();
#else
        return true;
#endif
    }

    explicit Tinyproxy(std::uint16_t connectPort)
    {
        _dir = std::filesystem::temp_directory_path() /
               ("h3-tinyproxy-" + std::to_string(processId()) + "-" + std::to_string(connectPort));
        std::filesystem::create_directories(_dir);
        _port = freePort();
        // Binary: tinyproxy reads a carriage return as part of the line.
        std::ofstream conf(_dir / "tinyproxy.conf", std::ios::binary);
        conf << "Port " << _port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
             << "LogFile \"" << nativePath(_dir / "tinyproxy.log") << "\"\nLogLevel Info\n"
             << "PidFile \"" << nativePath(_dir / "tinyproxy.pid") << "\"\n"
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
    bool running() const { return _running; }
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

    // The path as tinyproxy, a Linux program, must see it.
    static std::string nativePath(const std::filesystem::path& path)
    {
#ifdef _WIN32
        return WinePaths().unixPath(path);
#else
        return path.string();
#endif
    }

    static constexpr std::chrono::milliseconds POLL{20};

    bool accepts() const
    {
        try {
            StreamSocket probe;
            probe.connect(SocketAddress("127.0.0.1", _port), Timespan(1, 0));
            return true;
        } catch (const NetException&) {
            return false;
        }
    }

#ifdef _WIN32
    // Wine hands a Linux program to the system and returns no usable process handle, so the
    // proxy is followed through its port and its pid file, and stopped with kill(1).
    static bool launch(const WinePaths& wine, const std::string& program, const std::string& arguments)
    {
        std::wstring commandLine = wine.dosPath(program) + L" " + std::filesystem::path(arguments).wstring();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info))
            return false;
        if (info.hThread) ::CloseHandle(info.hThread);
        if (info.hProcess) ::CloseHandle(info.hProcess);
        return true;
    }

    void start()
    {
        WinePaths wine;
        if (!wine.available()) return;
        if (!launch(wine, TINYPROXY, "-d -c " + wine.unixPath(_dir / "tinyproxy.conf"))) return;
        _running = waitUntil([&] { return accepts(); }, std::chrono::seconds(10), POLL);
        if (!_running) stop();
    }

    std::string pid() const
    {
        std::ifstream in(_dir / "tinyproxy.pid");
        std::string value;
        in >> value;
        return value.find_first_not_of("0123456789") == std::string::npos ? value : std::string();
    }

    void stop()
    {
        // The pid file may lag the port by a moment; wait for it as for the port.
        std::string id;
        if (waitUntil([&] { return !(id = pid()).empty(); }, std::chrono::seconds(5), POLL)) {
            launch(WinePaths(), "/usr/bin/kill", "-TERM " + id);
            waitUntil([&] { return !accepts(); }, std::chrono::seconds(10), POLL);
        }
        _running = false;
    }
#else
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
        _running = _pid > 0 && awaitPort();
        if (!_running) stop();
    }

    bool ended()
    {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) != _pid) return false;
        _pid = 0;
        return true;
    }

    // Waits until the port accepts, the process ended or 10 s passed.
    bool awaitPort()
    {
        bool up = false;
        waitUntil([&] { return (up = accepts()) || ended(); }, std::chrono::seconds(10), POLL);
        return up;
    }

    void stop()
    {
        _running = false;
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        if (!waitUntil([&] { return ended(); }, std::chrono::seconds(5), POLL)) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            ::waitpid(_pid, &status, 0);
            _pid = 0;
        }
    }

    pid_t _pid = 0;
#endif

    std::filesystem::path _dir;
    std::uint16_t _port = 0;
    bool _running = false;
};

} // namespace

// The dependency script installs tinyproxy, so a proxy that does not start is a failure;
// only a Windows without Wine has none to start.
#define START_TINYPROXY(proxy, target)                                                                  \
    if (!Tinyproxy::supported()) GTEST_SKIP() << "no tinyproxy outside Linux and Wine";                  \
    Tinyproxy proxy(target);                                                                           \
    ASSERT_TRUE(proxy.running()) << "tinyproxy did not start: " << proxy.log()

TEST(HTTPProxyTinyproxyTest, ConnectWithCredentialsOpensATunnel)
{
    LoopbackServer target([](StreamSocket& s) {
        if (Peer::readBytes(s, 4) == "ping") Peer::send(s, "pong");
        Peer::awaitClose(s);
    });
    START_TINYPROXY(proxy, target.port());
    HTTPClientSession session("127.0.0.1", target.port(), proxyConfigAt(proxy.port(), "user", "password"));
    session.setTimeout(Timespan(10, 0));
    StreamSocket tunnel = session.proxyConnect();
    tunnel.sendBytes("ping", 4);
    EXPECT_EQ(Peer::readBytes(tunnel, 4), "pong");
    tunnel.close();
    target.stop();
    EXPECT_EQ(target.failure(), "");
}

TEST(HTTPProxyTinyproxyTest, ConnectWithoutValidCredentialsIsRefused)
{
    LoopbackServer target([](StreamSocket&) {}, 0);
    START_TINYPROXY(proxy, target.port());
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
}

TEST(HTTPProxyTinyproxyTest, PlainRequestInAbsoluteFormReachesTheTarget)
{
    std::string seen;
    LoopbackServer target([&](StreamSocket& s) {
        seen = Peer::readHead(s);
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
    EXPECT_EQ(seen.substr(0, 22), "GET /hello?x=1 HTTP/1.");
}

TEST(HTTPProxyTinyproxyTest, PlainWebSocketTravelsInATunnelWithoutTheProxyCredentials)
{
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
    START_TINYPROXY(proxy, target.port());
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
}

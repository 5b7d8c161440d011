// The tunnel runner on its own thread with a real forwarder and a real client program (the
// tests' stand-in client, which connects through the tunnel): what it reports to the status
// window, and that stopping it ends the client. The server side is a port where nothing listens,
// so every tunnel connection fails the way an unreachable server does.
#include "Tunnel.h"
#include "TunnelStatus.h"

#include "LoopbackServer.h"
#include "RecordingChannel.h"
#include "SettingsFixture.h"
#include "SystemProxySettings.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/Util/MapConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

std::string testClientPath()
{
    // Built beside this test executable (app/); the working directory of a test is the build's.
    for (const char* candidate : {"QuorvexTestClient.exe", "QuorvexTestClient", "app/QuorvexTestClient.exe",
                                  "app/QuorvexTestClient"}) {
        if (std::filesystem::exists(candidate)) return std::filesystem::absolute(candidate).string();
    }
    return {};
}

// Records the notifications as the status window would see them.
struct Recorder : TunnelStatusHandler {
    std::vector<std::string> seen;
    std::uint16_t port = 0;
    void ready(std::uint16_t p) override { port = p, seen.push_back("ready"); }
    void connected() override { seen.push_back("connected"); }
    void disconnected(const std::string& program, int exitCode) override
    {
        seen.push_back("disconnected " + program + " " + std::to_string(exitCode));
    }
    void error(const std::string& message) override { seen.push_back("error: " + message); }
    void proxy(const std::string& route) override { seen.push_back("proxy: " + route); }

    // Takes notifications until one of the wanted kind came, within the deadline.
    bool takeUntil(const std::string& wanted, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto& queue = Tovra::NotificationQueue::defaultQueue();
        while (std::chrono::steady_clock::now() < deadline) {
            Tovra::AutoPtr<Tovra::Notification> n(queue.waitDequeueNotification(100));
            if (auto* status = dynamic_cast<TunnelStatusNotification*>(n.get())) {
                status->dispatch(*this);
                if (seen.back().rfind(wanted, 0) == 0) return true;
            }
        }
        return false;
    }
};

class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tovra::NotificationQueue::defaultQueue().clear();
        _config = new Tovra::Util::MapConfiguration;
        _config->setInt("porthaul.connectTimeout", 5);
        _params.productName = "Quorvan Helper";
        _params.host = "127.0.0.1:" + std::to_string(_refusing.port());
        _params.username = "demo";
        _params.password = "not-used";
        _params.remotePort = 22;
        _params.localAddress = Tovra::Net::IPAddress("127.0.0.1");
        _params.protocol = "ssh";
        _params.clientPath = testClientPath();
        ASSERT_FALSE(_params.clientPath.empty()) << "the stand-in client is not built";
    }

    Tovra::AutoPtr<Tovra::Util::MapConfiguration> _config;
    // Where the tunnels of these tests go unless a test says otherwise: nobody answers there.
    const Tovra::Net::Testing::RefusingPort _refusing;
    ConnectionParams _params;
    Recorder _recorder;
};

} // namespace

TEST_F(TunnelTest, ReportsReadyConnectedAndOneErrorPerReasonThenDisconnected)
{
    _params.clientOptions = "--tries 3";
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("disconnected")) << ::testing::PrintToString(_recorder.seen);
    tunnel.stop();
    ASSERT_GE(_recorder.seen.size(), 4u);
    EXPECT_EQ(_recorder.seen[0], "ready");
    EXPECT_NE(_recorder.port, 0);
    EXPECT_EQ(_recorder.seen[1], "connected");
    // Three connections failed for the same reason: the user is told once.
    EXPECT_EQ(_recorder.seen.size(), 4u) << ::testing::PrintToString(_recorder.seen);
    EXPECT_EQ(_recorder.seen[2].rfind("error: ", 0), 0u);
    // The stand-in client failed its echoes: its name and exit code come with the end.
    EXPECT_EQ(_recorder.seen.back(), "disconnected QuorvexTestClient 1");
}

TEST_F(TunnelTest, StopAfterTheClientEndedOnItsOwnDoesNotThrow)
{
    _params.clientOptions = "--tries 0";
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("disconnected")) << ::testing::PrintToString(_recorder.seen);
    EXPECT_EQ(_recorder.seen.back(), "disconnected QuorvexTestClient 0");
    EXPECT_NO_THROW(tunnel.stop());
}

TEST_F(TunnelTest, StopEndsARunningClient)
{
    _params.clientOptions = "--tries 0 --hold-ms 120000";
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("connected"));
    const auto started = std::chrono::steady_clock::now();
    tunnel.stop();
    // The client would hold for two minutes; stop ends it instead of waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(TunnelTest, APortInUseIsReportedInsteadOfStayingSilent)
{
    Tovra::Net::ServerSocket occupant(Tovra::Net::SocketAddress("127.0.0.1", 0));
    _params.localPort = occupant.address().port();
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("error: "));
    tunnel.stop();
    EXPECT_EQ(_recorder.seen.size(), 1u) << ::testing::PrintToString(_recorder.seen);
}

TEST_F(TunnelTest, WithoutAClientOnlyReady)
{
    _params.clientPath.clear();
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("ready"));
    tunnel.stop();
    EXPECT_EQ(Tovra::NotificationQueue::defaultQueue().size(), 0);
}

TEST_F(TunnelTest, ItsProxySettingsStayWithItsOwnConnections)
{
    using Tovra::Net::Testing::LoopbackServer;
    std::atomic<int> atServer{0};
    std::atomic<int> atProxy{0};
    LoopbackServer server([&](Tovra::Net::StreamSocket&) { ++atServer; });
    LoopbackServer proxy([&](Tovra::Net::StreamSocket&) { ++atProxy; });
    _params.clientPath.clear();
    _params.host = "127.0.0.1:" + std::to_string(server.port());
    _params.proxyHost = "127.0.0.1";
    _params.proxyPort = proxy.port();
    _config->setString("http.proxy.username", "proxy-user");
    _config->setString("http.proxy.password", "proxy-secret");
    // As the program does at start; the tunnel must not depend on it.
    Tovra::Net::HTTPSSessionInstantiator::registerInstantiator();
    struct Unregister {
        ~Unregister() { Tovra::Net::HTTPSSessionInstantiator::unregisterInstantiator(); }
    } unregister;
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("ready"));
    EXPECT_EQ(_recorder.seen.front(), "proxy: http://127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(Tovra::Net::HTTPClientSession::globalProxyConfig().host, "");
    EXPECT_EQ(Tovra::Net::HTTPSessionFactory::defaultFactory().proxyConfig().host, "");
    EXPECT_EQ(Tovra::Net::HTTPSessionFactory::defaultFactory().proxyConfig().password, "");

    // One local connection: its tunnel connection goes to the tunnel's own proxy.
    Tovra::Net::StreamSocket local;
    local.connect(Tovra::Net::SocketAddress("127.0.0.1", _recorder.port), Tovra::Timespan(10, 0));
    proxy.stop();
    local.close();
    tunnel.stop();
    server.stop(std::chrono::milliseconds::zero());
    EXPECT_EQ(proxy.failure(), "");
    EXPECT_EQ(atServer, 0);
    EXPECT_EQ(atProxy, 1);
}

TEST_F(TunnelTest, TheSystemsScriptThatCannotBeFetchedIsShownAndLoggedBeforeGoingDirect)
{
    const Tovra::Net::Testing::RefusingPort scriptServer;
    const std::string script = "http://127.0.0.1:" + std::to_string(scriptServer.port()) + "/proxy.pac";
    Tovra::Net::Testing::SystemProxySettings system;
    system.useScript(script);
    _params.clientPath.clear();
    _params.systemProxy = true;
    Tovra::Logger& logger = Tovra::Logger::get("Tunnel");
    const Tovra::Channel::Ptr previousChannel = logger.getChannel();
    const int previousLevel = logger.getLevel();
    TovraTest::RecordingChannel::Ptr log(new TovraTest::RecordingChannel);
    logger.setChannel(log);
    logger.setLevel(Tovra::Message::PRIO_WARNING);
    Tunnel tunnel(_params, *_config);
    tunnel.start();
    ASSERT_TRUE(_recorder.takeUntil("ready"));
    tunnel.stop();
    logger.setChannel(previousChannel);
    logger.setLevel(previousLevel);
    const std::string failure = "proxy auto-configuration failed: cannot fetch " + script + ": Connection refused";
    ASSERT_EQ(_recorder.seen.size(), 2u) << ::testing::PrintToString(_recorder.seen);
    EXPECT_EQ(_recorder.seen[0], "proxy: " + failure + "; using DIRECT");
    EXPECT_EQ(log->texts(), std::vector<std::string>{failure});
}

#ifndef _WIN32

namespace {

namespace fs = std::filesystem;

// Stand-ins for x-terminal-emulator. Each notes the mode of the directory holding the report
// FIFO (the first argument of the wrapper after "sh") and checks the options a real terminal
// gets. The detaching one behaves as GNOME Terminal: the command runs in a session of its own,
// with none of our descriptors, and the terminal returns at once. The staying one behaves as
// xterm: the command leads a session of its own and the terminal ends with it.
const std::string terminalPrologue = "#!/bin/sh\n"
                                     "stat -c %a \"${8%/*}\" > \"${0%/*}/channel-mode\"\n"
                                     "[ \"$1\" = -T ] && [ \"$3\" = -e ] || exit 64\n"
                                     "shift 3\n";
const std::string detachingTerminal = "setsid \"$@\" </dev/null >/dev/null 2>&1 &\n";
const std::string stayingTerminal = "setsid -w \"$@\" </dev/null >/dev/null 2>&1\n";

// True once the process behind the pidfd has ended, within the limit.
bool endsWithin(int pidfd, std::chrono::milliseconds limit)
{
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, int(limit.count())) > 0;
}

// The tunnel with an OpenSSH-named client (the stand-in client behind a script named ssh, which
// notes its process id) and no terminal of our own, so that the client runs in the
// x-terminal-emulator found first on PATH.
class TunnelInTerminalTest : public TunnelTest {
protected:
    void SetUp() override
    {
        TunnelTest::SetUp();
        // A parameterised test's name holds a "/".
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        _dir = fs::temp_directory_path() / ("quorvex-terminal-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(_dir);
        fs::create_directories(_dir / "bin");
        fs::create_directories(_dir / "runtime");
        writeScript("ssh", "#!/bin/sh\necho $$ > \"" + (_dir / "client.pid").string() + "\"\nexec \"" +
                               _params.clientPath + "\" \"$@\"\n");
        _params.clientPath = (_dir / "bin" / "ssh").string();
        _env.set("PATH", (_dir / "bin").string() + ":" + std::getenv("PATH"));
        _env.set("XDG_RUNTIME_DIR", (_dir / "runtime").string());
        // The launcher uses a terminal window only when it has no terminal itself.
        _stdin = ::dup(STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    void TearDown() override
    {
        ::dup2(_stdin, STDIN_FILENO);
        ::close(_stdin);
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

    void useTerminal(const std::string& body) { writeScript("x-terminal-emulator", terminalPrologue + body); }

    // The client's process, once it runs: a pidfd, which tells its end without reaping it.
    int clientPidfd()
    {
        std::string line;
        const bool noted = Tovra::Net::Testing::waitUntil([&] {
            std::ifstream in(_dir / "client.pid");
            return std::getline(in, line) && in.good();
        });
        if (!noted) return -1;
        _clientPid = ::pid_t(std::stol(line));
        return int(::syscall(SYS_pidfd_open, _clientPid, 0));
    }

    std::string channelMode() const
    {
        std::string mode;
        std::ifstream(_dir / "bin" / "channel-mode") >> mode;
        return mode;
    }
    bool channelRemoved() const { return fs::is_empty(_dir / "runtime"); }

    fs::path _dir;
    ::pid_t _clientPid = 0;

private:
    void writeScript(const std::string& name, const std::string& text)
    {
        std::ofstream(_dir / "bin" / name) << text;
        fs::permissions(_dir / "bin" / name, fs::perms::owner_all);
    }

    TovraTest::ScopedEnvironment _env;
    int _stdin = -1;
};

struct Terminal {
    const char* name;
    const std::string* body;
    friend std::ostream& operator<<(std::ostream& out, const Terminal& terminal) { return out << terminal.name; }
};

class TunnelFollowsTheClientTest : public TunnelInTerminalTest, public ::testing::WithParamInterface<Terminal> {
protected:
    void SetUp() override
    {
        TunnelInTerminalTest::SetUp();
        useTerminal(*GetParam().body);
        _params.clientOptions = "--tries 0 --hold-ms 120000";
    }

    // Starts the tunnel with a client that runs until it is ended and waits until it runs: a
    // pidfd of the client, or -1 (the failure noted) when it never did.
    int startHoldingClient(Tunnel& tunnel)
    {
        tunnel.start();
        if (!_recorder.takeUntil("connected")) {
            ADD_FAILURE() << "never connected: " << ::testing::PrintToString(_recorder.seen);
            return -1;
        }
        const int client = clientPidfd();
        if (client < 0) ADD_FAILURE() << "the client did not start";
        return client;
    }
};

} // namespace

TEST_P(TunnelFollowsTheClientTest, ConnectedWhileTheClientRunsThenItsOwnExitCode)
{
    Tunnel tunnel(_params, *_config);
    const int client = startHoldingClient(tunnel);
    ASSERT_GE(client, 0);
    EXPECT_FALSE(endsWithin(client, std::chrono::milliseconds::zero()));
    // Whatever the terminal process did meanwhile, only the client's end shows, with its code.
    ::kill(_clientPid, SIGTERM);
    ASSERT_TRUE(_recorder.takeUntil("disconnected")) << ::testing::PrintToString(_recorder.seen);
    ::close(client);
    tunnel.stop();
    EXPECT_EQ(_recorder.seen, (std::vector<std::string>{"ready", "connected", "disconnected ssh 143"}));
    EXPECT_EQ(channelMode(), "700");
    EXPECT_TRUE(channelRemoved());
}

TEST_P(TunnelFollowsTheClientTest, AWindowClosedUnderTheClientShowsItsHangUp)
{
    Tunnel tunnel(_params, *_config);
    const int client = startHoldingClient(tunnel);
    ASSERT_GE(client, 0);
    // What closing the window does to the session: the wrapper goes with the client, unreported.
    const ::pid_t session = ::getpgid(_clientPid);
    ASSERT_GT(session, 1);
    ASSERT_NE(session, ::getpgrp());
    ::kill(-session, SIGHUP);
    ASSERT_TRUE(_recorder.takeUntil("disconnected")) << ::testing::PrintToString(_recorder.seen);
    EXPECT_TRUE(endsWithin(client, std::chrono::seconds(10)));
    ::close(client);
    tunnel.stop();
    EXPECT_EQ(_recorder.seen.back(), "disconnected ssh 129");
}

TEST_P(TunnelFollowsTheClientTest, StopEndsTheRunningClient)
{
    Tunnel tunnel(_params, *_config);
    const int client = startHoldingClient(tunnel);
    ASSERT_GE(client, 0);
    tunnel.stop();
    EXPECT_TRUE(endsWithin(client, std::chrono::seconds(10))) << "the client still runs after stop";
    ::close(client);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TunnelFollowsTheClientTest,
                         ::testing::Values(Terminal{"Detaching", &detachingTerminal},
                                           Terminal{"Staying", &stayingTerminal}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TunnelInTerminalTest, ATerminalThatNeverRunsTheClientFailsClearlyWithinTheBound)
{
    struct Case {
        std::string terminal;
        int boundSeconds;
        std::string error;
    };
    const Case cases[] = {
        {"exit 0\n", 1, "error: Timeout: x-terminal-emulator did not start ssh within 1 s"},
        // A terminal that fails says so at once, long before the bound.
        {"exit 3\n", 60, "error: System exception: x-terminal-emulator exited with code 3 before it started ssh"},
        // What comes through the FIFO is read within a bound and must be the wrapper's report.
        {"head -c 100000 /dev/zero | tr '\\0' 7 > \"$5\"\n", 60,
         "error: System exception: Unexpected report from the terminal"},
        {"echo 'started $(id)' > \"$5\"\n", 60, "error: System exception: Unexpected report from the terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        _recorder.seen.clear();
        useTerminal(c.terminal);
        _config->setInt("client.terminalStartTimeout", c.boundSeconds);
        Tunnel tunnel(_params, *_config);
        const auto started = std::chrono::steady_clock::now();
        tunnel.start();
        ASSERT_TRUE(_recorder.takeUntil("error: ")) << ::testing::PrintToString(_recorder.seen);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        tunnel.stop();
        EXPECT_EQ(_recorder.seen, (std::vector<std::string>{"ready", c.error}));
        EXPECT_TRUE(channelRemoved());
    }
}

#endif

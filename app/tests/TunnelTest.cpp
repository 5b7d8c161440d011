// The tunnel runner on its own thread with a real forwarder and a real client program (the
// tests' stand-in client, which connects through the tunnel): what it reports to the status
// window, and that stopping it ends the client. The server side is a port where nothing listens,
// so every tunnel connection fails the way an unreachable server does.
#include "Tunnel.h"
#include "TunnelStatus.h"

#include "LoopbackServer.h"
#include "RecordingChannel.h"
#include "SystemProxySettings.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/Util/MapConfiguration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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

std::uint16_t closedPort()
{
    Tovra::Net::ServerSocket probe(Tovra::Net::SocketAddress("127.0.0.1", 0));
    const auto port = probe.address().port();
    probe.close();
    return port;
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
        _params.host = "127.0.0.1:" + std::to_string(closedPort());
        _params.username = "demo";
        _params.password = "not-used";
        _params.remotePort = 22;
        _params.localAddress = Tovra::Net::IPAddress("127.0.0.1");
        _params.protocol = "ssh";
        _params.clientPath = testClientPath();
        ASSERT_FALSE(_params.clientPath.empty()) << "the stand-in client is not built";
    }

    Tovra::AutoPtr<Tovra::Util::MapConfiguration> _config;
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
    const std::string script = "http://127.0.0.1:" + std::to_string(closedPort()) + "/proxy.pac";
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

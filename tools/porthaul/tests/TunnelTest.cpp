// The whole tunnel over real loopback sockets: local client → LocalPortForwarder → relay →
// echo device, with the relay misbehaving on request to reach every tear-down path. Every case
// runs over ws and, where the relay can serve it (Linux), over wss with a CA made for the run.
#include "TunnelTestSupport.h"

#include "TestCertificates.h"
#include "TlsPeers.h"
#include "LoopbackServer.h"
#include "PorthaulTool/Relay.h"
#include "Tinyproxy.h"
#include "Tovra/ClientTls.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/NetException.h"
#include "Tovra/Porthaul/JWTWebSocketFactory.h"
#include "Tovra/Porthaul/LocalPortForwarder.h"
#include "Tovra/ProxyConfig.h"
#include "Tovra/SSLManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

using namespace Tovra;
using namespace Tovra::Porthaul;
using PorthaulTool::Relay;
using PorthaulTool::RelayFault;
using PorthaulTool::RelayOptions;
using PorthaulTool::RelayStats;
using PorthaulTool::Testing::ByteSource;
using PorthaulTool::Testing::EchoDevice;
using PorthaulTool::Testing::Sha256;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::waitUntil;

namespace {

// The tunnel reaches its server through the process-wide session factory, which the program
// sets up at start; so do the tests (registrations are counted, once per file is harmless).
const bool httpRegistered = (Net::HTTPSessionInstantiator::registerInstantiator(),
                             Net::HTTPSSessionInstantiator::registerInstantiator(), true);

#ifndef _WIN32
// One CA and relay certificate for the whole run; the forwarder trusts the CA as tls.caFile.
const Net::Testing::TestCertificates& certificates()
{
    static const Net::Testing::TestCertificates instance;
    return instance;
}
#endif

enum class Scheme { WS, WSS };

std::string schemeName(const ::testing::TestParamInfo<Scheme>& info)
{
    return info.param == Scheme::WSS ? "wss" : "ws";
}

const Timespan CONNECT_TIMEOUT(10, 0);

class TunnelTest : public ::testing::TestWithParam<Scheme> {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        // Certificate problems fail the connection, as they do by default in the program.
        if (secure()) Tovra::Net::installClientTls(Tovra::Net::ClientTlsSettings{false, false, certificates().caFile()});
#endif
    }

    void TearDown() override
    {
        forwarder.reset();
        relay.reset();
        device.reset();
        Net::SSLManager::instance().shutdown();
    }

    bool secure() const { return GetParam() == Scheme::WSS; }

    void useTls(RelayOptions& options) const
    {
#ifndef _WIN32
        if (!secure()) return;
        options.tlsCertificateFile = certificates().certificateFile();
        options.tlsPrivateKeyFile = certificates().keyFile();
#else
        (void)options;
#endif
    }

    void startRelay(RelayFault fault = RelayFault::NONE, int status = 500)
    {
        RelayOptions options;
        options.user = "user";
        options.password = "secret";
        options.token = "token-123";
        options.allowedPorts = {device->port()};
        options.fault = fault;
        options.faultStatus = status;
        useTls(options);
        relay = std::make_unique<Relay>(options);
    }

    void startForwarder(WebSocketFactory::Ptr pFactory = {}, Net::TCPServerParams::Ptr pParams = {})
    {
        if (!pFactory) pFactory = std::make_shared<DefaultWebSocketFactory>("user", "secret", CONNECT_TIMEOUT);
        forwarder = std::make_unique<LocalPortForwarder>(Net::SocketAddress("127.0.0.1", 0), device->port(),
                                                         relayURI(), pParams, pFactory);
    }

    void startTunnel(RelayFault fault = RelayFault::NONE)
    {
        startRelay(fault);
        startForwarder();
    }

    URI relayURI() const
    {
        return URI(std::string(secure() ? "https" : "http") + "://127.0.0.1:" + std::to_string(relay->port()) +
                   "/tunnel");
    }

    StreamSocket connectLocal(const Timespan& receiveTimeout = Timespan(10, 0))
    {
        StreamSocket socket;
        socket.connect(Net::SocketAddress("127.0.0.1", forwarder->localPort()), Timespan(10, 0));
        socket.setReceiveTimeout(receiveTimeout);
        socket.setSendTimeout(Timespan(10, 0));
        return socket;
    }

    // Sends text and reads back as many bytes.
    static std::string roundTrip(StreamSocket& socket, const std::string& text)
    {
        socket.sendBytes(text.data(), int(text.size()));
        return readExactly(socket, text.size());
    }

    static std::string readExactly(StreamSocket& socket, std::size_t size)
    {
        std::string out(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const int n = socket.receiveBytes(out.data() + got, int(size - got));
            if (n <= 0) break;
            got += std::size_t(n);
        }
        out.resize(got);
        return out;
    }

    // The tunnel ended the local connection: end of stream (or a reset), and no data before it.
    static void expectClosedWithoutData(StreamSocket& socket)
    {
        char byte;
        try {
            EXPECT_EQ(socket.receiveBytes(&byte, 1), 0);
        } catch (const Net::ConnectionResetException&) {
        }
    }

    // Eight more tunnels, opened while one is stalled, answer twenty rounds each within a limit
    // far shorter than what the stalled one waits for.
    void expectOtherTunnelsUnaffected()
    {
        std::vector<StreamSocket> others;
        for (int i = 0; i < 8; ++i) others.push_back(connectLocal(Timespan(3, 0)));
        for (int round = 0; round < 20; ++round)
            for (auto& socket : others)
                ASSERT_EQ(roundTrip(socket, "round " + std::to_string(round)), "round " + std::to_string(round));
    }

    bool tunnelsGone() { return forwarder->dispatcher()->socketCount() == 0 && relay->stats().active == 0; }

    std::unique_ptr<EchoDevice> device = std::make_unique<EchoDevice>();
    std::unique_ptr<Relay> relay;
    std::unique_ptr<LocalPortForwarder> forwarder;
};

} // namespace

// What total bytes of a deterministic stream sent and read back at the same time came to.
struct Exchange {
    std::string sendFailure;
    std::string receiveFailure;
    std::size_t got = 0;
    std::string sentHash;
    std::string receivedHash;
};

Exchange exchangeBothWays(StreamSocket& socket, std::size_t total)
{
    Exchange result;
    Sha256 sent;
    std::string sendFailure;
    std::thread sender([&] {
        ByteSource source(42);
        std::vector<char> chunk(65536);
        try {
            for (std::size_t done = 0; done < total; done += chunk.size()) {
                source.fill(chunk.data(), chunk.size());
                sent.update(chunk.data(), chunk.size());
                socket.sendBytes(chunk.data(), int(chunk.size()));
            }
        } catch (const Exception& exc) {
            result.sendFailure = exc.displayText();
        }
    });
    Sha256 received;
    std::vector<char> buffer(65536);
    try {
        while (result.got < total) {
            const int n = socket.receiveBytes(buffer.data(), int(buffer.size()));
            if (n <= 0) break;
            received.update(buffer.data(), std::size_t(n));
            result.got += std::size_t(n);
        }
    } catch (const Exception& exc) {
        result.receiveFailure = exc.displayText();
        // A stuck tunnel also leaves the sender waiting: end its wait.
        socket.shutdown();
    }
    sender.join();
    result.sentHash = sent.hex();
    result.receivedHash = received.hex();
    return result;
}

TEST_P(TunnelTest, SixtyFourMebibytesEachWayArriveIntact)
{
    startTunnel();
    StreamSocket socket = connectLocal();
    constexpr std::size_t total = 64u << 20;
    const Exchange exchange = exchangeBothWays(socket, total);
    EXPECT_EQ(exchange.sendFailure, "");
    EXPECT_EQ(exchange.receiveFailure, "");
    ASSERT_EQ(exchange.got, total);
    EXPECT_EQ(exchange.receivedHash, exchange.sentHash);
    EXPECT_EQ(relay->stats().upgraded, 1);
}

TEST_P(TunnelTest, HundredConnectionsAtOnceEachGetTheirOwnTunnel)
{
    // The connections arrive faster than the handshakes finish; by default the TCP server
    // refuses those that find 64 already waiting. This test is about the tunnels, not that
    // limit, so every connection may wait its turn.
    startRelay();
    Net::TCPServerParams::Ptr pParams(new Net::TCPServerParams);
    pParams->setMaxQueued(128);
    startForwarder({}, pParams);
    constexpr int count = 100;
    std::vector<StreamSocket> sockets;
    for (int i = 0; i < count; ++i) sockets.push_back(connectLocal());
    std::vector<std::string> payloads;
    for (int i = 0; i < count; ++i) {
        std::string payload(20000 + i * 37, '\0');
        ByteSource(std::uint64_t(i) + 7).fill(payload.data(), payload.size());
        payloads.push_back(payload);
        sockets[std::size_t(i)].sendBytes(payload.data(), int(payload.size()));
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(readExactly(sockets[std::size_t(i)], payloads[std::size_t(i)].size()), payloads[std::size_t(i)]) << i;

    const RelayStats stats = relay->stats();
    EXPECT_EQ(stats.upgraded, count);
    EXPECT_EQ(std::count(stats.remotePorts.begin(), stats.remotePorts.end(), std::to_string(device->port())), count);
    for (auto& socket : sockets) socket.close();
    EXPECT_TRUE(waitUntil([&] { return tunnelsGone(); }));
}

TEST_P(TunnelTest, LocalCloseSendsNormalCloseAndReleasesBothSockets)
{
    startTunnel();
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "hello"), "hello");
    socket.close();
    ASSERT_TRUE(waitUntil([&] { return tunnelsGone(); }));
    EXPECT_EQ(relay->stats().closeCodes, std::vector<int>{1000});
}

TEST_P(TunnelTest, ServerEndingTheTunnelClosesTheLocalConnectionWithoutAnswer)
{
    // A close frame and an empty binary frame from the server end the connection alike; the
    // forwarder sends no close frame back.
    for (RelayFault fault : {RelayFault::CLOSE_FIRST, RelayFault::EMPTY_FRAME}) {
        SCOPED_TRACE(int(fault));
        startTunnel(fault);
        StreamSocket socket = connectLocal();
        expectClosedWithoutData(socket);
        ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 0; }));
        EXPECT_TRUE(relay->stats().closeCodes.empty());
        forwarder.reset();
        relay.reset();
    }
}

TEST_P(TunnelTest, LocalIdleTimeoutClosesWithUnexpectedCondition)
{
    startTunnel();
    forwarder->setLocalTimeout(Timespan(100000));
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "x"), "x");
    expectClosedWithoutData(socket);
    ASSERT_TRUE(waitUntil([&] { return tunnelsGone(); }));
    EXPECT_EQ(relay->stats().closeCodes, std::vector<int>{1011});
}

TEST_P(TunnelTest, AnsweredPingsKeepAnIdleTunnelOpen)
{
    startTunnel();
    forwarder->setRemoteTimeout(Timespan(50000));
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "before"), "before");
    // Each idle period brings one ping; the relay's pongs keep the tunnel alive through many.
    ASSERT_TRUE(waitUntil([&] { return relay->stats().pingsReceived >= 4; }));
    EXPECT_EQ(roundTrip(socket, "after"), "after");
    EXPECT_EQ(forwarder->dispatcher()->socketCount(), 2);
}

TEST_P(TunnelTest, UnansweredPingEndsTheTunnelAfterASecondIdlePeriod)
{
    startTunnel(RelayFault::NO_PONG);
    forwarder->setRemoteTimeout(Timespan(50000));
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "x"), "x");
    expectClosedWithoutData(socket);
    ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 0; }));
    EXPECT_EQ(relay->stats().pingsReceived, 1);
}

TEST_P(TunnelTest, PingsFromTheServerAreIgnored)
{
    startTunnel(RelayFault::PING);
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "still here"), "still here");
    EXPECT_EQ(relay->stats().pongsReceived, 0);
}

TEST_P(TunnelTest, WrongCredentialsOrTokenCloseTheLocalConnection)
{
    startRelay();
    struct Case {
        const char* name;
        WebSocketFactory::Ptr factory;
    } cases[] = {
        {"wrong password", std::make_shared<DefaultWebSocketFactory>("user", "wrong", CONNECT_TIMEOUT)},
        {"no user", std::make_shared<DefaultWebSocketFactory>("", "secret", CONNECT_TIMEOUT)},
        {"wrong token", std::make_shared<Tovra::Porthaul::JWTWebSocketFactory>("token-999", CONNECT_TIMEOUT)},
    };
    int expected = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        startForwarder(c.factory);
        StreamSocket socket = connectLocal();
        expectClosedWithoutData(socket);
        EXPECT_EQ(relay->stats().unauthorized, ++expected);
        forwarder.reset();
    }
    startForwarder(std::make_shared<Tovra::Porthaul::JWTWebSocketFactory>("token-123", CONNECT_TIMEOUT));
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "bearer works"), "bearer works");
}

TEST_P(TunnelTest, ServerWithoutTheExactSubprotocolGetsProtocolErrorClose)
{
    for (RelayFault fault : {RelayFault::NO_SUBPROTOCOL, RelayFault::SUBPROTOCOL_CASE}) {
        SCOPED_TRACE(int(fault));
        startTunnel(fault);
        StreamSocket socket = connectLocal();
        expectClosedWithoutData(socket);
        ASSERT_TRUE(waitUntil([&] { return !relay->stats().closeCodes.empty(); }));
        EXPECT_EQ(relay->stats().closeCodes, std::vector<int>{1002});
        EXPECT_EQ(forwarder->dispatcher()->socketCount(), 0);
        forwarder.reset();
        relay.reset();
    }
}

TEST_P(TunnelTest, RefusedUpgradeOrForbiddenPortClosesTheLocalConnection)
{
    startTunnel(RelayFault::STATUS);
    StreamSocket refused = connectLocal();
    expectClosedWithoutData(refused);

    // A device port the relay does not allow.
    forwarder = std::make_unique<LocalPortForwarder>(
        Net::SocketAddress("127.0.0.1", 0), std::uint16_t(device->port() + 1), relayURI(), Net::TCPServerParams::Ptr(),
        std::make_shared<DefaultWebSocketFactory>("user", "secret", CONNECT_TIMEOUT));
    StreamSocket forbidden = connectLocal();
    expectClosedWithoutData(forbidden);
    EXPECT_EQ(relay->stats().forbidden, 1);
    EXPECT_EQ(relay->stats().upgraded, 0);
}

TEST_P(TunnelTest, FrameOverTheLimitEndsTheConnection)
{
    startTunnel(RelayFault::BIG_FRAME);
    StreamSocket socket = connectLocal();
    expectClosedWithoutData(socket);
    EXPECT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 0; }));
}

TEST_P(TunnelTest, DataSentWithTheUpgradeAnswerIsDeliveredFirst)
{
    device = std::make_unique<EchoDevice>("SSH-2.0-banner\r\n");
    startTunnel(RelayFault::DATA_WITH_101);
    StreamSocket socket = connectLocal();
    EXPECT_EQ(readExactly(socket, 16), "SSH-2.0-banner\r\n");
    EXPECT_EQ(roundTrip(socket, "then echo"), "then echo");
}

TEST_P(TunnelTest, ATunnelStalledInsideAFrameDoesNotHoldUpOthers)
{
    startTunnel(RelayFault::STALL_MID_FRAME);
    StreamSocket stalled = connectLocal();
    // The first tunnel's frame never completes: its forwarder waits inside the frame.
    stalled.sendBytes("x", 1);
    ASSERT_TRUE(waitUntil([&] { return relay->stats().upgraded == 1; }));
    // The stalled forwarder waits up to the factory's 10 s; were the other tunnels held up
    // behind it, their replies would miss the much shorter limit.
    expectOtherTunnelsUnaffected();
}

TEST_P(TunnelTest, DestroyingTheForwarderEndsTunnelsAndWaitsForHandshakes)
{
    startTunnel();
    StreamSocket open = connectLocal();
    EXPECT_EQ(roundTrip(open, "open"), "open");

    // A second forwarder whose server accepts but never answers: its handshakes stay in flight.
    std::atomic<int> silentAccepted{0};
    Net::Testing::LoopbackServer silent(
        [&](StreamSocket& s) {
            ++silentAccepted;
            char buffer[1024];
            s.setReceiveTimeout(Timespan(5, 0));
            try {
                while (s.receiveBytes(buffer, int(sizeof buffer)) > 0) {
                }
            } catch (const Exception&) {
            }
        },
        3);
    auto stuck = std::make_unique<LocalPortForwarder>(
        Net::SocketAddress("127.0.0.1", 0), device->port(),
        URI("http://127.0.0.1:" + std::to_string(silent.port()) + "/"), Net::TCPServerParams::Ptr(),
        std::make_shared<DefaultWebSocketFactory>("user", "secret", Timespan(1, 0)));
    std::vector<StreamSocket> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.emplace_back();
        waiting.back().connect(Net::SocketAddress("127.0.0.1", stuck->localPort()), Timespan(10, 0));
        waiting.back().setReceiveTimeout(Timespan(10, 0));
    }
    ASSERT_TRUE(waitUntil([&] { return silentAccepted.load() == 3; }));
    stuck.reset();
    for (auto& socket : waiting) expectClosedWithoutData(socket);

    forwarder.reset();
    expectClosedWithoutData(open);
    EXPECT_TRUE(waitUntil([&] { return relay->stats().active == 0; }));
}

TEST_P(TunnelTest, TunnelThroughAProxyWithCredentials)
{
    startRelay();
    START_TINYPROXY(proxy, relay->port());
    Net::ProxyConfig config;
    config.host = "127.0.0.1";
    config.port = proxy.port();
    config.username = "user";
    config.password = "password";
    const Net::ProxyConfig previous = Net::HTTPClientSession::globalProxyConfig();
    Net::HTTPClientSession::setGlobalProxyConfig(config);
    startForwarder();
    StreamSocket socket = connectLocal();
    const std::string reply = roundTrip(socket, "through the proxy");
    Net::HTTPClientSession::setGlobalProxyConfig(previous);
    EXPECT_EQ(reply, "through the proxy");
    EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos);
}

// Through a proxy that speaks TLS on its port (tls-peer.py's, which wants the credentials):
// the relay's TLS runs inside the proxy's (wss), or the plain tunnel does (ws), and the
// dispatcher drives both layers non-blocking. The proxy's certificate is checked with the
// tunnel's context, which trusts its CA too.
TEST_P(TunnelTest, TunnelThroughATlsProxy)
{
    const auto& peers = Net::Testing::TlsPeers::get();
    std::string caFile = peers.path("ca");
#ifndef _WIN32
    if (secure()) {
        caFile = certificates().path("relay-and-proxy-ca.pem");
        std::ofstream(caFile) << std::ifstream(certificates().caFile()).rdbuf() << std::ifstream(peers.path("ca")).rdbuf();
    }
#endif
    Tovra::Net::installClientTls(Tovra::Net::ClientTlsSettings{false, false, caFile});
    startRelay();
    ConnectionSettings connection;
    connection.proxy.host = "127.0.0.1";
    connection.proxy.port = peers.port("proxy");
    connection.proxy.secure = true;
    connection.proxy.username = "user";
    connection.proxy.password = "password";
    startForwarder(std::make_shared<DefaultWebSocketFactory>("user", "secret", CONNECT_TIMEOUT, connection));
    StreamSocket socket = connectLocal();
    EXPECT_EQ(roundTrip(socket, "through the proxy's TLS"), "through the proxy's TLS");
    constexpr std::size_t total = 8u << 20;
    const Exchange exchange = exchangeBothWays(socket, total);
    EXPECT_EQ(exchange.sendFailure, "");
    EXPECT_EQ(exchange.receiveFailure, "");
    ASSERT_EQ(exchange.got, total);
    EXPECT_EQ(exchange.receivedHash, exchange.sentHash);
    EXPECT_EQ(relay->stats().upgraded, 1);
}

#ifndef _WIN32
// The cases that exist over wss only.
class TunnelOverTlsTest : public TunnelTest {
};

TEST_P(TunnelOverTlsTest, ATunnelStalledInsideATlsRecordDoesNotHoldUpOthers)
{
    startTunnel(RelayFault::TLS_STALL);
    StreamSocket stalled = connectLocal();
    stalled.sendBytes("x", 1);
    ASSERT_TRUE(waitUntil([&] { return relay->stats().upgraded == 1; }));
    // The forwarder holds half a record of the stalled tunnel; the others must not wait for it.
    expectOtherTunnelsUnaffected();
}

TEST_P(TunnelOverTlsTest, ACertificateForAnotherHostFailsTheTunnel)
{
    // The relay's certificate names localhost and 127.0.0.1; reached as 127.0.0.2, another
    // loopback address, it names the wrong host.
    RelayOptions options;
    options.listen = Net::SocketAddress("127.0.0.2", 0);
    options.noAuth = true;
    options.allowedPorts = {device->port()};
    useTls(options);
    relay = std::make_unique<Relay>(options);
    forwarder = std::make_unique<LocalPortForwarder>(
        Net::SocketAddress("127.0.0.1", 0), device->port(),
        URI("https://127.0.0.2:" + std::to_string(relay->port()) + "/tunnel"), Net::TCPServerParams::Ptr(),
        std::make_shared<DefaultWebSocketFactory>("", "", CONNECT_TIMEOUT));
    StreamSocket socket = connectLocal();
    expectClosedWithoutData(socket);
    EXPECT_EQ(relay->stats().upgraded, 0);
}

INSTANTIATE_TEST_SUITE_P(Scheme, TunnelOverTlsTest, ::testing::Values(Scheme::WSS), schemeName);
#endif

#ifdef _WIN32
// The relay serves wss on Linux only; the Windows engine's own tests reach a TLS peer there.
INSTANTIATE_TEST_SUITE_P(Scheme, TunnelTest, ::testing::Values(Scheme::WS), schemeName);
#else
INSTANTIATE_TEST_SUITE_P(Scheme, TunnelTest, ::testing::Values(Scheme::WS, Scheme::WSS), schemeName);
#endif

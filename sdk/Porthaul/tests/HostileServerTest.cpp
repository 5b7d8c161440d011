// The forwarder against servers that misbehave after the upgrade (or never finish it): each test
// scripts what the server sends on the raw connection and checks that the local side, and the
// other tunnels, see what they should. Every case runs over ws and, where our TLS module can
// serve (Linux), over wss: the servers then speak TLS first, so each misbehaviour also reaches
// the forwarder through its TLS engine. A few cases exist over wss only.
#include "Tovra/Porthaul/LocalPortForwarder.h"

#include "LoopbackServer.h"
#include "TestCertificates.h"
#include "WebSocketTestPeer.h"
#include "Tovra/Context.h"
#include "Tovra/HTTPSSessionInstantiator.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/InvalidCertificateHandler.h"
#include "Tovra/Logger.h"
#include "Tovra/NetException.h"
#include "Tovra/Channel.h"
#include "Tovra/SSLManager.h"
#include "Tovra/SecureStreamSocket.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

using namespace Tovra;
using namespace Tovra::Porthaul;
using Tovra::Net::Context;
using Tovra::Net::StreamSocket;
using namespace Tovra::Net::Testing;

namespace {

// The forwarder reaches its server through the process-wide session factory, which the program
// sets up at start; so do the tests (registrations are counted, once per file is harmless).
const bool httpRegistered = (Net::HTTPSessionInstantiator::registerInstantiator(),
                             Net::HTTPSSessionInstantiator::registerInstantiator(), true);

#ifndef _WIN32
// One CA and server certificate for the whole run.
const TestCertificates& certificates()
{
    static const TestCertificates instance;
    return instance;
}

// What every wss test server presents: the certificate for 127.0.0.1 that the test CA signed.
Context::Ptr serverContext()
{
    static const Context::Ptr pContext = [] {
        Context::Ptr p(new Context(Context::TLS_SERVER_USE, certificates().certificateFile(), Context::VERIFY_NONE,
                                   Context::OPT_LOAD_CERT_FROM_FILE));
        p->setPrivateKeyFile(certificates().keyFile());
        return p;
    }();
    return pContext;
}
#endif

// The connection a test server talks over: the accepted socket itself, or with pTls a TLS socket
// on top of it whose handshake has completed (blocking, within the socket's time-outs).
StreamSocket serverSide(StreamSocket& accepted, const Context::Ptr& pTls)
{
    if (!pTls) return accepted;
    Net::SecureStreamSocket tls = Net::SecureStreamSocket::attachServer(accepted, pTls);
    tls.completeHandshake();
    return tls;
}

// Answers the opening request with a valid upgrade, then runs the script for that connection
// (numbered from 0 in order of arrival) on the raw socket (over wss: on the TLS socket).
class ScriptedServer {
public:
    using Script = std::function<void(StreamSocket&, int index)>;

    ScriptedServer(Script script, int connections, Context::Ptr pTls)
        : _script(std::move(script)), _pTls(std::move(pTls)), _server([this](StreamSocket& s) { serve(s); }, connections)
    {
    }
    std::uint16_t port() const { return _server.port(); }
    void stop() { _server.stop(std::chrono::milliseconds(0)); }

private:
    void serve(StreamSocket& accepted)
    {
        StreamSocket s = serverSide(accepted, _pTls);
        const std::string head = readRequestHeader(s);
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + acceptFor(headerValue(head, "Sec-WebSocket-Key")) +
                                   "\r\nSec-WebSocket-Protocol: com.ostrid.porthaul.client/1.0\r\n\r\n";
        s.sendBytes(answer.data(), int(answer.size()));
        _script(s, _next++);
    }

    std::atomic<int> _next{0};
    Script _script;
    Context::Ptr _pTls;
    LoopbackServer _server;
};

StreamSocket connectTo(const LocalPortForwarder& forwarder, const Timespan& receiveTimeout = Timespan(10, 0))
{
    StreamSocket socket;
    socket.connect(Net::SocketAddress("127.0.0.1", forwarder.localPort()), Timespan(10, 0));
    socket.setReceiveTimeout(receiveTimeout);
    return socket;
}

// Echoes the payload of every binary frame back as an unmasked frame and answers pings, until
// the client closes.
void echoFrames(StreamSocket& s)
{
    for (;;) {
        const WireFrame frame = readFrame(s);
        const int opcode = frame.flags & 0x0f;
        if (opcode != 0x02 && opcode != 0x09) return;
        const std::string reply = makeFrame(opcode == 0x09 ? 0x8a : 0x82, frame.payload);
        s.sendBytes(reply.data(), int(reply.size()));
    }
}
// What the client sends after the script's frames: the close status, or -1 for none.
int closeStatusSent(StreamSocket& s)
{
    try {
        for (;;) {
            const WireFrame frame = readFrame(s);
            if ((frame.flags & 0x0f) == 0x08)
                return frame.payload.size() >= 2 ? (static_cast<unsigned char>(frame.payload[0]) << 8) |
                                                       static_cast<unsigned char>(frame.payload[1])
                                                 : 0;
        }
    } catch (const std::exception&) {
        // The connection ended without a close frame (the peer's own exceptions included).
        return -1;
    }
}

bool endsWithoutData(StreamSocket& socket)
{
    char byte;
    try {
        return socket.receiveBytes(&byte, 1) == 0;
    } catch (const Net::ConnectionResetException&) {
        return true;
    }
}

enum class Scheme { WS, WSS };

std::string schemeName(const ::testing::TestParamInfo<Scheme>& info)
{
    return info.param == Scheme::WSS ? "wss" : "ws";
}

class HostileServerTest : public ::testing::TestWithParam<Scheme> {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        // The forwarder trusts the test CA only, and a certificate problem fails the connection.
        if (!secure()) return;
        Context::Ptr pContext(new Context(Context::CLIENT_USE, "", Context::VERIFY_RELAXED, Context::OPT_DEFAULTS));
        pContext->addTrustedCertificates(certificates().caFile());
        Net::SSLManager::instance().initializeClient(nullptr, std::make_unique<Net::RejectCertificateHandler>(false),
                                                     pContext);
#endif
    }
    void TearDown() override { Net::SSLManager::instance().shutdown(); }

    bool secure() const { return GetParam() == Scheme::WSS; }

    // What the test servers put over their connections: nothing over ws.
    Context::Ptr serverTls() const
    {
#ifndef _WIN32
        if (secure()) return serverContext();
#endif
        return Context::Ptr();
    }

    std::string serverURI(std::uint16_t port, const std::string& userInfo = "", const std::string& path = "/") const
    {
        return std::string(secure() ? "https" : "http") + "://" + (userInfo.empty() ? "" : userInfo + "@") +
               "127.0.0.1:" + std::to_string(port) + path;
    }

    std::unique_ptr<LocalPortForwarder> forwarderTo(std::uint16_t port, const Timespan& connectTimeout = Timespan(10, 0),
                                                    const Timespan& remoteTimeout =
                                                        Timespan(LocalPortForwarder::DEFAULT_REMOTE_TIMEOUT)) const
    {
        return std::make_unique<LocalPortForwarder>(
            Net::SocketAddress("127.0.0.1", 0), 22, URI(serverURI(port)), Net::TCPServerParams::Ptr(),
            std::make_shared<DefaultWebSocketFactory>("", "", connectTimeout),
            Timespan(LocalPortForwarder::DEFAULT_LOCAL_TIMEOUT), remoteTimeout);
    }
};

} // namespace

TEST_P(HostileServerTest, EmptyPingAndTextFramesDoNotEndTheTunnel)
{
    ScriptedServer server(
        [](StreamSocket& s, int) {
            const std::string frames = makeFrame(0x89, "") + makeFrame(0x81, "") + makeFrame(0x82, "data");
            s.sendBytes(frames.data(), int(frames.size()));
            echoFrames(s);
        },
        1, serverTls());
    auto forwarder = forwarderTo(server.port());
    StreamSocket socket = connectTo(*forwarder);
    EXPECT_EQ(readExactly(socket, 4), "data");
    socket.sendBytes("more", 4);
    EXPECT_EQ(readExactly(socket, 4), "more");
    EXPECT_EQ(forwarder->dispatcher()->socketCount(), 2);
}

TEST_P(HostileServerTest, FramesTheProtocolForbidsAreAnsweredWithProtocolError)
{
    struct Case {
        const char* name;
        std::string frames;
        int expectedClose;
    } cases[] = {
        {"masked data frame", makeFrame(0x82, "masked", "abcd"), 1002},
        {"ping over 125 bytes", makeFrame(0x89, std::string(126, 'p')), 1002},
        {"fragmented ping", makeFrame(0x09, "p"), 1002},
        {"close code 1005", makeFrame(0x88, std::string("\x03\xed", 2)), 1002},
        {"close code 0", makeFrame(0x88, std::string("\0\0", 2)), 1002},
        {"close with one byte", makeFrame(0x88, std::string("\x03", 1)), 1002},
        // A valid close is not answered at all.
        {"close 1000", makeFrame(0x88, std::string("\x03\xe8", 2)), -1},
        {"empty close", makeFrame(0x88, ""), -1},
        {"empty binary frame", makeFrame(0x82, ""), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> closeSent{-2};
        ScriptedServer server(
            [&](StreamSocket& s, int) {
                s.sendBytes(c.frames.data(), int(c.frames.size()));
                closeSent = closeStatusSent(s);
            },
            1, serverTls());
        auto forwarder = forwarderTo(server.port());
        StreamSocket socket = connectTo(*forwarder);
        EXPECT_TRUE(endsWithoutData(socket));
        ASSERT_TRUE(waitUntil([&] { return closeSent.load() != -2; }));
        EXPECT_EQ(closeSent.load(), c.expectedClose);
        EXPECT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 0; }));
        server.stop();
    }
}

TEST_P(HostileServerTest, DataBeforeTheServersEndReachesTheClientFirst)
{
    // The close frame arrives behind the data, in the same reads: its code must still be read as
    // sent (1000, which gets no answer), not from what lies where the data was.
    std::atomic<int> closeSent{-2};
    ScriptedServer server(
        [&](StreamSocket& s, int) {
            std::string frames;
            for (int i = 0; i < 100; ++i) frames += makeFrame(0x82, std::string(2048, char('a' + i % 26)));
            frames += makeFrame(0x88, std::string("\x03\xe8", 2));
            s.sendBytes(frames.data(), int(frames.size()));
            closeSent = closeStatusSent(s);
        },
        1, serverTls());
    auto forwarder = forwarderTo(server.port());
    StreamSocket socket = connectTo(*forwarder);
    std::string received;
    char buffer[8192];
    for (int n; (n = socket.receiveBytes(buffer, int(sizeof buffer))) > 0;) received.append(buffer, std::size_t(n));
    ASSERT_EQ(received.size(), 100u * 2048u);
    EXPECT_EQ(received[99 * 2048], char('a' + 99 % 26));
    ASSERT_TRUE(waitUntil([&] { return closeSent.load() != -2; }));
    EXPECT_EQ(closeSent.load(), -1);
}

TEST_P(HostileServerTest, ServersThatDripFramesDoNotHoldUpAnotherTunnel)
{
    // Sixteen servers send the start of a frame and then a byte now and then; the dispatcher
    // has sixteen workers. A worker that waited inside such a frame would be lost to all.
    constexpr int dripping = 16;
    std::atomic<bool> done{false};
    ScriptedServer server(
        [&](StreamSocket& s, int index) {
            if (index == dripping) {
                echoFrames(s);
                return;
            }
            const std::string frame = makeFrame(0x82, std::string(2000, 'd'));
            for (std::size_t i = 0; i < frame.size() - 1 && !done; ++i) {
                s.sendBytes(frame.data() + i, 1);
                waitUntil([&] { return done.load(); }, std::chrono::milliseconds(200));
            }
        },
        dripping + 1, serverTls());
    auto forwarder = forwarderTo(server.port());
    std::vector<StreamSocket> stalled;
    for (int i = 0; i < dripping; ++i) {
        stalled.push_back(connectTo(*forwarder));
        ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2 * (i + 1); }));
    }
    StreamSocket socket = connectTo(*forwarder, Timespan(3, 0));
    for (int round = 0; round < 20; ++round) {
        const std::string text = "round " + std::to_string(round);
        socket.sendBytes(text.data(), int(text.size()));
        ASSERT_EQ(readExactly(socket, text.size()), text);
    }
    done = true;
}

TEST_P(HostileServerTest, DestroyingTheForwarderDuringHungHandshakesIsPrompt)
{
    // Over wss the server completes the TLS handshake and falls silent in the HTTP exchange
    // (the hang inside the TLS handshake has its own case below).
    std::atomic<int> accepted{0};
    std::atomic<bool> release{false};
    const Context::Ptr pTls = serverTls();
    LoopbackServer silent(
        [&](StreamSocket& tcp) {
            const StreamSocket s = serverSide(tcp, pTls);
            ++accepted;
            waitUntil([&] { return release.load(); }, std::chrono::seconds(30));
        },
        3);
    auto forwarder = forwarderTo(silent.port(), Timespan(30, 0));
    std::vector<StreamSocket> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(connectTo(*forwarder));
    ASSERT_TRUE(waitUntil([&] { return accepted.load() == 3; }));
    EXPECT_EQ(forwarder->handshakesInFlight(), 3);
    const auto start = std::chrono::steady_clock::now();
    forwarder.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Handshakes that waited for their 30 s time-out would have held this up that long.
    EXPECT_LT(took, std::chrono::seconds(5));
    for (auto& socket : waiting) EXPECT_TRUE(endsWithoutData(socket));
    release = true;
}

TEST_P(HostileServerTest, DebugLogNeverShowsTheServersUserInformation)
{
    class Capture : public Channel {
    public:
        void log(const Message& message) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            text += message.getText() + "\n";
        }
        std::mutex mutex;
        std::string text;
    };
    AutoPtr<Capture> pCapture(new Capture);
    Logger& logger = Logger::get("Porthaul.LocalPortForwarder");
    logger.setChannel(pCapture);
    const int previousLevel = logger.getLevel();
    logger.setLevel(Message::PRIO_DEBUG);
    ScriptedServer server([](StreamSocket& s, int) { echoFrames(s); }, 1, serverTls());
    auto forwarder = std::make_unique<LocalPortForwarder>(
        Net::SocketAddress("127.0.0.1", 0), 22, URI(serverURI(server.port(), "alice:s3cret", "/t")),
        Net::TCPServerParams::Ptr(), std::make_shared<DefaultWebSocketFactory>("", "", Timespan(10, 0)));
    StreamSocket socket = connectTo(*forwarder);
    ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2; }));
    logger.setLevel(previousLevel);
    logger.setChannel(Channel::Ptr());
    std::lock_guard<std::mutex> lock(pCapture->mutex);
    const std::string expected =
        std::string("creating forwarding connection to ") + (secure() ? "https" : "http") + "://127.0.0.1:";
    EXPECT_NE(pCapture->text.find(expected), std::string::npos) << pCapture->text;
    EXPECT_EQ(pCapture->text.find("s3cret"), std::string::npos);
    EXPECT_EQ(pCapture->text.find("alice"), std::string::npos);
}

#ifndef _WIN32
// The cases that exist over wss only: misbehaviour under the TLS engine or inside its handshake.
class HostileTlsServerTest : public HostileServerTest {
};

TEST_P(HostileTlsServerTest, ServersStalledInsideATlsRecordDoNotHoldUpAnotherTunnel)
{
    // Sixteen servers (as many as the dispatcher has workers) finish the upgrade, then send the
    // start of a TLS record past their engine and nothing more: a worker that waited for the rest
    // of the record would be lost to all. Each of these tunnels is then ended by the forwarder's
    // idle time-out: one ping, then the tear-down after a second silent period.
    constexpr int stalling = 16;
    const Timespan remoteTimeout(2, 0);
    std::atomic<int> stalled{0};
    std::atomic<int> ended{0};
    std::array<std::atomic<int>, stalling> pingsSeen{};
    ScriptedServer server(
        [&](StreamSocket& s, int index) {
            if (index == stalling) {
                echoFrames(s);
                return;
            }
            // Application data, TLS 1.2 on the wire (as TLS 1.3 records say too), 256 bytes
            // announced and 16 of them sent.
            static const char RECORD_START[] = "\x17\x03\x03\x01\x00" "0123456789abcdef";
            auto* pTls = dynamic_cast<Net::SecureStreamSocketImpl*>(s.impl());
            ASSERT_NE(pTls, nullptr);
            StreamSocket tcp(static_cast<Net::SocketImpl*>(pTls->streamSocketImpl()));
            tcp.sendBytes(RECORD_START, int(sizeof RECORD_START - 1));
            ++stalled;
            int pings = 0;
            try {
                for (;;)
                    if ((readFrame(s).flags & 0x0f) == 0x09) ++pings;
            } catch (const TimeoutException&) {
                // The forwarder never ended the connection.
                pings = -1;
            } catch (const std::exception&) {
                // The forwarder ended the connection.
            }
            pingsSeen[std::size_t(index)] = pings;
            ++ended;
        },
        stalling + 1, serverTls());
    auto forwarder = forwarderTo(server.port(), Timespan(10, 0), remoteTimeout);
    std::vector<StreamSocket> stalledSockets;
    for (int i = 0; i < stalling; ++i) {
        stalledSockets.push_back(connectTo(*forwarder));
        ASSERT_TRUE(waitUntil([&] { return stalled.load() == i + 1; }));
        ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2 * (i + 1); }));
    }
    StreamSocket socket = connectTo(*forwarder, Timespan(3, 0));
    for (int round = 0; round < 20; ++round) {
        const std::string text = "round " + std::to_string(round);
        socket.sendBytes(text.data(), int(text.size()));
        ASSERT_EQ(readExactly(socket, text.size()), text);
    }
    for (auto& s : stalledSockets) EXPECT_TRUE(endsWithoutData(s));
    ASSERT_TRUE(waitUntil([&] { return ended.load() == stalling; }));
    for (int i = 0; i < stalling; ++i) EXPECT_EQ(pingsSeen[std::size_t(i)].load(), 1) << i;
    // The echoing tunnel answers its pings and stays.
    EXPECT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2; }));
    socket.sendBytes("after", 5);
    EXPECT_EQ(readExactly(socket, 5), "after");
}

// A server that accepts the connection and never answers the client's hello: the TLS handshake
// hangs. helloSeen counts the connections whose first byte was that of a handshake record, so
// the client is known to wait inside the TLS handshake.
struct SilentTlsServer {
    explicit SilentTlsServer(int connections)
        : server(
              [this](StreamSocket& s) {
                  if (readExactly(s, 1) == "\x16") ++helloSeen;
                  waitUntil([&] { return release.load(); }, std::chrono::seconds(30));
              },
              connections)
    {
    }
    ~SilentTlsServer() { release = true; }

    std::atomic<int> helloSeen{0};
    std::atomic<bool> release{false};
    LoopbackServer server;
};

TEST_P(HostileTlsServerTest, ATlsHandshakeTheServerNeverAnswersFailsWithinTheConnectTimeout)
{
    SilentTlsServer silent(1);
    auto forwarder = forwarderTo(silent.server.port(), Timespan(1, 0));
    StreamSocket socket = connectTo(*forwarder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(endsWithoutData(socket));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(waitUntil([&] { return silent.helloSeen.load() == 1; }));
    // Bounded by the factory's one second; a handshake without that bound would wait for the
    // local socket's ten.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(waitUntil([&] { return forwarder->handshakesInFlight() == 0; }));
}

TEST_P(HostileTlsServerTest, DestroyingTheForwarderDuringHungTlsHandshakesIsPrompt)
{
    SilentTlsServer silent(3);
    auto forwarder = forwarderTo(silent.server.port(), Timespan(30, 0));
    std::vector<StreamSocket> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(connectTo(*forwarder));
    ASSERT_TRUE(waitUntil([&] { return silent.helloSeen.load() == 3; }));
    EXPECT_EQ(forwarder->handshakesInFlight(), 3);
    const auto start = std::chrono::steady_clock::now();
    forwarder.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Handshakes that waited for their 30 s time-out would have held this up that long.
    EXPECT_LT(took, std::chrono::seconds(5));
    for (auto& socket : waiting) EXPECT_TRUE(endsWithoutData(socket));
}

INSTANTIATE_TEST_SUITE_P(Scheme, HostileTlsServerTest, ::testing::Values(Scheme::WSS), schemeName);
#endif

#ifdef _WIN32
// Our TLS module serves on Linux only; the Windows engine's own tests reach a TLS peer there.
INSTANTIATE_TEST_SUITE_P(Scheme, HostileServerTest, ::testing::Values(Scheme::WS), schemeName);
#else
INSTANTIATE_TEST_SUITE_P(Scheme, HostileServerTest, ::testing::Values(Scheme::WS, Scheme::WSS), schemeName);
#endif

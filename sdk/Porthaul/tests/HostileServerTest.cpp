// The forwarder against servers that misbehave after the upgrade (or never finish it): each test
// scripts what the server sends on the raw connection and checks that the local side, and the
// other tunnels, see what they should.
#include "Tovra/Porthaul/LocalPortForwarder.h"

#include "LoopbackServer.h"
#include "WebSocketTestPeer.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/Logger.h"
#include "Tovra/NetException.h"
#include "Tovra/Channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

using namespace Tovra;
using namespace Tovra::Porthaul;
using Tovra::Net::StreamSocket;
using namespace Tovra::Net::Testing;

namespace {

const bool httpRegistered = (Net::HTTPSessionInstantiator::registerInstantiator(), true);

// Answers the opening request with a valid upgrade, then runs the script for that connection
// (numbered from 0 in order of arrival) on the raw socket.
class ScriptedServer {
public:
    using Script = std::function<void(StreamSocket&, int index)>;

    ScriptedServer(Script script, int connections)
        : _script(std::move(script)), _server([this](StreamSocket& s) { serve(s); }, connections)
    {
    }
    std::uint16_t port() const { return _server.port(); }
    void stop() { _server.stop(std::chrono::milliseconds(0)); }

private:
    void serve(StreamSocket& s)
    {
        const std::string head = readRequestHeader(s);
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + acceptFor(headerValue(head, "Sec-WebSocket-Key")) +
                                   "\r\nSec-WebSocket-Protocol: com.ostrid.porthaul.client/1.0\r\n\r\n";
        s.sendBytes(answer.data(), int(answer.size()));
        _script(s, _next++);
    }

    std::atomic<int> _next{0};
    Script _script;
    LoopbackServer _server;
};

std::unique_ptr<LocalPortForwarder> forwarderTo(std::uint16_t port, const Timespan& connectTimeout = Timespan(10, 0))
{
    return std::make_unique<LocalPortForwarder>(Net::SocketAddress("127.0.0.1", 0), 22,
                                                URI("http://127.0.0.1:" + std::to_string(port) + "/"),
                                                Net::TCPServerParams::Ptr(),
                                                std::make_shared<DefaultWebSocketFactory>("", "", connectTimeout));
}

StreamSocket connectTo(const LocalPortForwarder& forwarder, const Timespan& receiveTimeout = Timespan(10, 0))
{
    StreamSocket socket;
    socket.connect(Net::SocketAddress("127.0.0.1", forwarder.localPort()), Timespan(10, 0));
    socket.setReceiveTimeout(receiveTimeout);
    return socket;
}

// Echoes the payload of every binary frame back as an unmasked frame, until the client closes.
void echoFrames(StreamSocket& s)
{
    for (;;) {
        const WireFrame frame = readFrame(s);
        if ((frame.flags & 0x0f) != 0x02) return;
        const std::string reply = makeFrame(0x82, frame.payload);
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

} // namespace

TEST(HostileServerTest, EmptyPingAndTextFramesDoNotEndTheTunnel)
{
    ScriptedServer server(
        [](StreamSocket& s, int) {
            const std::string frames = makeFrame(0x89, "") + makeFrame(0x81, "") + makeFrame(0x82, "data");
            s.sendBytes(frames.data(), int(frames.size()));
            echoFrames(s);
        },
        1);
    auto forwarder = forwarderTo(server.port());
    StreamSocket socket = connectTo(*forwarder);
    EXPECT_EQ(readExactly(socket, 4), "data");
    socket.sendBytes("more", 4);
    EXPECT_EQ(readExactly(socket, 4), "more");
    EXPECT_EQ(forwarder->dispatcher()->socketCount(), 2);
}

TEST(HostileServerTest, FramesTheProtocolForbidsAreAnsweredWithProtocolError)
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
            1);
        auto forwarder = forwarderTo(server.port());
        StreamSocket socket = connectTo(*forwarder);
        EXPECT_TRUE(endsWithoutData(socket));
        ASSERT_TRUE(waitUntil([&] { return closeSent.load() != -2; }));
        EXPECT_EQ(closeSent.load(), c.expectedClose);
        EXPECT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 0; }));
        server.stop();
    }
}

TEST(HostileServerTest, DataBeforeTheServersEndReachesTheClientFirst)
{
    ScriptedServer server(
        [](StreamSocket& s, int) {
            std::string frames;
            for (int i = 0; i < 100; ++i) frames += makeFrame(0x82, std::string(2048, char('a' + i % 26)));
            frames += makeFrame(0x88, std::string("\x03\xe8", 2));
            s.sendBytes(frames.data(), int(frames.size()));
            closeStatusSent(s);
        },
        1);
    auto forwarder = forwarderTo(server.port());
    StreamSocket socket = connectTo(*forwarder);
    std::string received;
    char buffer[8192];
    for (int n; (n = socket.receiveBytes(buffer, int(sizeof buffer))) > 0;) received.append(buffer, std::size_t(n));
    ASSERT_EQ(received.size(), 100u * 2048u);
    EXPECT_EQ(received[99 * 2048], char('a' + 99 % 26));
}

TEST(HostileServerTest, ServersThatDripFramesDoNotHoldUpAnotherTunnel)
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
        dripping + 1);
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

TEST(HostileServerTest, DestroyingTheForwarderDuringHungHandshakesIsPrompt)
{
    std::atomic<int> accepted{0};
    std::atomic<bool> release{false};
    LoopbackServer silent(
        [&](StreamSocket&) {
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

TEST(HostileServerTest, DebugLogNeverShowsTheServersUserInformation)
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
    ScriptedServer server([](StreamSocket& s, int) { echoFrames(s); }, 1);
    auto forwarder = std::make_unique<LocalPortForwarder>(
        Net::SocketAddress("127.0.0.1", 0), 22, URI("http://alice:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/t"),
        Net::TCPServerParams::Ptr(), std::make_shared<DefaultWebSocketFactory>("", "", Timespan(10, 0)));
    StreamSocket socket = connectTo(*forwarder);
    ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2; }));
    logger.setLevel(previousLevel);
    logger.setChannel(Channel::Ptr());
    std::lock_guard<std::mutex> lock(pCapture->mutex);
    EXPECT_NE(pCapture->text.find("creating forwarding connection to http://127.0.0.1:"), std::string::npos) << pCapture->text;
    EXPECT_EQ(pCapture->text.find("s3cret"), std::string::npos);
    EXPECT_EQ(pCapture->text.find("alice"), std::string::npos);
}

// The WebSocket client against scripted loopback peers: the frames it puts on the wire, the
// frames and broken streams it must take apart, the socket operations it shares or refuses,
// and the opening handshake.
#include "HTTPTestSupport.h"
#include "LoopbackServer.h"
#include "SocketPair.h"
#include "WebSocketTestPeer.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;
using Tovra::Net::Testing::LoopbackServer;

namespace {

// Used both for connecting and for socket send and receive timeouts, so a peer that stops talking
// fails the test instead of hanging it.
const Timespan TEST_TIMEOUT(10, 0);

// Gives deterministic, non-text bytes that differ by index and seed. For example, with seed 0,
// byte 0 is 17 and byte 1 is 148; seed 1 adds 7 to each byte before the low 8 bits are kept.
std::string pattern(std::size_t n, int seed = 0)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + std::size_t(seed) * 7 + 17) & 0xff);
    return s;
}

// The shared loopback server (its stop() waits for the expected connections and their
// scripts); stopping it also checks that the scripts ran without a failure.
class ServerPeer {
public:
    explicit ServerPeer(LoopbackServer::Script script, int connections = 1) : _server(std::move(script), connections) {}
    std::uint16_t port() const { return _server.port(); }
    SocketAddress address() const { return _server.address(); }
    std::string failure() const { return _server.failure(); }
    // Waiting before checking failure() means any assertion the peer's script hit on its own
    // thread is reported in the test that started it.
    void stop()
    {
        _server.stop();
        EXPECT_EQ(_server.failure(), "") << "at the peer";
    }

private:
    LoopbackServer _server;
};

// The socket is returned by value; the test and a wrapping WebSocket then share the connection it
// opened.
StreamSocket connectTo(ServerPeer& server)
{
    StreamSocket raw;
    raw.connect(server.address(), TEST_TIMEOUT);
    raw.setReceiveTimeout(TEST_TIMEOUT);
    raw.setSendTimeout(TEST_TIMEOUT);
    return raw;
}

// The connection as a WebSocket without a handshake; handedOver plays the bytes that an HTTP
// session had read beyond the handshake response.
WebSocket wrap(StreamSocket& raw, const std::string& handedOver = std::string())
{
    // The handed-over bytes are copied into a Buffer of exactly their size, because WebSocketImpl
    // takes its read-ahead bytes in that form.
    Buffer<char> bytes(handedOver.size());
    std::copy(handedOver.begin(), handedOver.end(), bytes.begin());
    // The WebSocketImpl is built on the raw socket's own implementation, so both objects use one
    // connection; SharesTheHandleWithoutOwningIt checks that the raw socket keeps it.
    AutoPtr<WebSocketImpl> impl(new WebSocketImpl(static_cast<StreamSocketImpl*>(raw.impl()), bytes, true));
    return WebSocket(Socket(impl.get()));
}

// raw is declared before ws, so it is initialised first; this order matters because ws is built
// from it in the initialiser list.
struct ClientPair {
    explicit ClientPair(ServerPeer& server, const std::string& handedOver = std::string())
        : raw(connectTo(server)), ws(wrap(raw, handedOver))
    {
    }
    StreamSocket raw;
    WebSocket ws;
};

// The call must throw WebSocketException; its code, its message and the prefixed displayText are
// all compared, so a changed code or text fails the test.
void expectWebSocketError(const std::function<void()>& f, int code, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no WebSocketException, expected: " << message;
    } catch (const WebSocketException& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.displayText(), "WebSocket Exception: " + message);
    }
}

// ---- What the client sends ----

struct SendCase {
    int payloadLength;
    int flags;
    // The 7-bit length value in the second header byte: the length itself up to 125, 126 for a
    // 16-bit extended length and 127 for a 64-bit one.
    int lengthForm;
    std::size_t wireLength;
};

TEST(WebSocketSendTest, LengthFormsMaskAndExactWireSize)
{
    // Each wire size is the header plus a 4-byte mask key plus the payload. For example, 126 bytes
    // needs 2 header bytes and 2 bytes of 16-bit length, giving 4 + 4 + 126; 65536 no longer fits
    // in 16 bits, so it takes 8 length bytes, giving 10 + 4 + 65536.
    const std::vector<SendCase> cases = {
        {0, 0x89, 0, 6},                  // a ping: header, length byte with mask bit, key
        {125, 0x82, 125, 2 + 4 + 125},
        {126, 0x82, 126, 4 + 4 + 126},
        {65535, 0x82, 126, 4 + 4 + 65535},
        {65536, 0x82, 127, 10 + 4 + 65536},
    };
    std::vector<WireFrame> frames;
    std::string trailing;
    ServerPeer server([&](StreamSocket& s) {
        for (std::size_t i = 0; i < cases.size(); ++i) frames.push_back(readFrame(s));
        trailing = readToEnd(s);
    });
    {
        ClientPair c(server);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string payload = pattern(std::size_t(cases[i].payloadLength), int(i));
            EXPECT_EQ(c.ws.sendFrame(payload.data(), cases[i].payloadLength, cases[i].flags), cases[i].payloadLength);
        }
        // Half-closing lets the peer's readToEnd finish, so trailing shows that nothing followed
        // the five frames.
        c.ws.shutdownSend();
        server.stop();
    }
    // The frames are compared only after stop(), which joins the peer's thread, so the vectors it
    // filled are complete.
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(frames.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("payload length " + std::to_string(cases[i].payloadLength));
        EXPECT_EQ(frames[i].flags, cases[i].flags);
        EXPECT_TRUE(frames[i].masked);
        EXPECT_EQ(frames[i].lengthForm, cases[i].lengthForm);
        EXPECT_EQ(frames[i].wire.size(), cases[i].wireLength);
        EXPECT_EQ(frames[i].payload, pattern(std::size_t(cases[i].payloadLength), int(i)));
    }
    EXPECT_EQ(trailing, "");
}

TEST(WebSocketSendTest, EveryFrameHasItsOwnKey)
{
    // More frames than one block of pooled random bytes provides keys for.
    const int count = 200;
    const std::string payload = pattern(37);
    std::vector<WireFrame> frames;
    ServerPeer server([&](StreamSocket& s) {
        for (int i = 0; i < count; ++i) frames.push_back(readFrame(s));
    });
    {
        ClientPair c(server);
        for (int i = 0; i < count; ++i) c.ws.sendFrame(payload.data(), int(payload.size()));
        server.stop();
    }
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(frames.size(), std::size_t(count));
    std::set<std::string> keys;
    for (const WireFrame& f : frames) {
        EXPECT_EQ(f.payload, payload);
        keys.insert(f.key);
    }
    // All 200 keys must be distinct, which covers the point where the client has used up one
    // pooled block of random bytes and must draw another.
    EXPECT_EQ(keys.size(), std::size_t(count));
    EXPECT_NE(frames[0].wire, frames[1].wire);
}

TEST(WebSocketSendTest, FirstHeaderByte)
{
    struct Case {
        const char* what;
        std::function<void(WebSocket&)> send;
        int expected;
    };
    const char x = 'x';
    // The expected first bytes hold FIN in bit 7 and the opcode in the low bits: 0x00 is a
    // non-final continuation frame, 0x82 is final binary and 0x81 is final text, and 0x281 comes
    // out as 0x81 once only its low 8 bits are kept.
    const std::vector<Case> cases = {
        {"sendFrame with flags 0 sends a continuation frame", [&](WebSocket& ws) { ws.sendFrame(&x, 1, 0); }, 0x00},
        {"sendBytes with flags 0 sends final binary", [&](WebSocket& ws) { ws.sendBytes(&x, 1); }, 0x82},
        {"only the low 8 bits of the flags count", [&](WebSocket& ws) { ws.sendFrame(&x, 1, 0x281); }, 0x81},
        {"sendBytes passes other flags on", [&](WebSocket& ws) { ws.sendBytes(&x, 1, 0x8a); }, 0x8a},
    };
    std::vector<WireFrame> frames;
    ServerPeer server([&](StreamSocket& s) {
        for (std::size_t i = 0; i < cases.size(); ++i) frames.push_back(readFrame(s));
    });
    {
        ClientPair c(server);
        for (const Case& k : cases) k.send(c.ws);
        server.stop();
    }
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(frames.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(frames[i].flags, cases[i].expected) << cases[i].what;
}

TEST(WebSocketSendTest, ShutdownSendsOneCloseFrameAndKeepsTheConnection)
{
    std::vector<WireFrame> frames;
    ServerPeer server([&](StreamSocket& s) {
        frames.push_back(readFrame(s));
        frames.push_back(readFrame(s));
    });
    {
        ClientPair c(server);
        c.ws.shutdown(1000, "bye");
        c.ws.sendFrame("after", 5, WebSocket::FRAME_TEXT);
        // A reason of 124 bytes plus the 2-byte status makes a 126-byte payload, one over the 125
        // that a control frame may carry, so shutdown refuses it.
        EXPECT_THROW(c.ws.shutdown(1011, std::string(124, 'm')), InvalidArgumentException);
        server.stop();
    }
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].flags, 0x88);
    // The close payload is status 1000 as two big-endian bytes (0x03, 0xe8), then the reason.
    EXPECT_EQ(frames[0].payload, std::string("\x03\xe8" "bye", 5));
    EXPECT_EQ(frames[1].payload, "after");
}

// ---- What the client receives ----

TEST(WebSocketReceiveTest, EveryLengthFormOnBothEnds)
{
    // A client receives unmasked frames; the server end of a connection receives masked ones.
    const std::vector<std::size_t> sizes = {1, 125, 126, 300, 65535, 65536, 70000};
    // The same stream is read once by a client, which must get unmasked frames, and once by a
    // server end, which must get masked ones.
    for (const bool serverEnd : {false, true}) {
        SCOPED_TRACE(serverEnd ? "server end" : "client end");
        std::string stream;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            stream += makeFrame(0x82, pattern(sizes[i], int(i)), serverEnd ? "\x11\x22\x33\x44" : "");
        SocketPair pair;
        WebSocket ws = serverEnd ? WebSocket::serverSide(pair.server, Buffer<char>(0)) : wrap(pair.server);
        // The stream holds more than 200,000 bytes, so it is sent on its own thread; otherwise the
        // send could stall while nothing reads.
        std::thread sender([&] { pair.client.sendBytes(stream.data(), int(stream.size())); });
        std::vector<char> buf(70000);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE("size " + std::to_string(sizes[i]));
            int flags = 0;
            const int n = ws.receiveFrame(buf.data(), int(buf.size()), flags);
            ASSERT_EQ(n, int(sizes[i]));
            EXPECT_EQ(flags, 0x82);
            EXPECT_EQ(std::string(buf.data(), std::size_t(n)), pattern(sizes[i], int(i)));
        }
        sender.join();
    }
}

TEST(WebSocketReceiveTest, FramesTheProtocolForbidsAreRefused)
{
    struct Case {
        const char* name;
        std::string frame;
        bool serverEnd;
        int code;
        const char* message;
    } cases[] = {
        {"masked frame to a client", makeFrame(0x82, "abc", "\x01\x02\x03\x04"), false, 13, "Masked frame received"},
        {"masking key cut short", std::string("\x82\x85\x01\x02", 4), false, 13, "Masked frame received"},
        {"unmasked frame to a server", makeFrame(0x82, "abc"), true, 12, "Unmasked frame received"},
        {"ping over 125 bytes", makeFrame(0x89, pattern(126)), false, 14, "Invalid control frame received"},
        {"fragmented close", makeFrame(0x08, ""), false, 14, "Invalid control frame received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        WebSocket ws = c.serverEnd ? WebSocket::serverSide(pair.server, Buffer<char>(0)) : wrap(pair.server);
        pair.client.sendBytes(c.frame.data(), int(c.frame.size()));
        char buf[256];
        int flags = 0;
        expectWebSocketError([&] { ws.receiveFrame(buf, sizeof buf, flags); }, c.code, c.message);
        // The non-blocking path refuses the same frames.
        SocketPair again;
        WebSocket nb = c.serverEnd ? WebSocket::serverSide(again.server, Buffer<char>(0)) : wrap(again.server);
        nb.setBlocking(false);
        again.client.sendBytes(c.frame.data(), int(c.frame.size()));
        expectWebSocketError(
            [&] {
                // Data on the socket or a frame already buffered both show that the frame can be
                // taken; receiveBufferedFrame must then raise the same error as the blocking
                // receive.
                ASSERT_TRUE(waitUntil([&] { return nb.receiveAvailable() > 0 || nb.frameBuffered(); }));
                nb.receiveBufferedFrame(buf, sizeof buf, flags);
            },
            c.code, c.message);
    }
}

TEST(WebSocketReceiveTest, NonBlockingReceiveTakesOnlyWholeFrames)
{
    SocketPair pair;
    WebSocket ws = wrap(pair.server);
    ws.setBlocking(false);
    const std::string frames = makeFrame(0x82, pattern(3000)) + makeFrame(0x89, "") + makeFrame(0x82, "tail");
    char buf[4096];
    int flags = 0;
    // Before any byte arrives, receiveAvailable reports a negative value instead of 0, which is
    // kept for the end of the stream.
    EXPECT_LT(ws.receiveAvailable(), 0);
    // A frame arriving a byte at a time is never taken before its last byte.
    for (std::size_t i = 0; i + 1 < 3004; ++i) {
        pair.client.sendBytes(frames.data() + i, 1);
        ASSERT_TRUE(waitUntil([&] { return ws.receiveAvailable() > 0; }));
        ASSERT_LT(ws.receiveBufferedFrame(buf, sizeof buf, flags), 0);
    }
    // Byte 3003 completes the first frame, and the ping and the "tail" frame arrive in the same
    // send.
    pair.client.sendBytes(frames.data() + 3003, int(frames.size() - 3003));
    std::vector<std::pair<int, std::string>> got;
    ASSERT_TRUE(waitUntil([&] {
        ws.receiveAvailable();
        // Each time, the loop first pulls in what the socket has and then takes every whole frame
        // buffered; a negative return means no whole frame is left.
        for (int n; (n = ws.receiveBufferedFrame(buf, sizeof buf, flags)) >= 0;) got.emplace_back(flags, std::string(buf, std::size_t(n)));
        return got.size() == 3;
    }));
    EXPECT_EQ(got[0], std::make_pair(0x82, pattern(3000)));
    EXPECT_EQ(got[1], std::make_pair(0x89, std::string()));
    EXPECT_EQ(got[2], std::make_pair(0x82, std::string("tail")));
    pair.client.shutdownSend();
    // After the peer half-closes, receiveAvailable returns 0, which marks the end of the stream.
    EXPECT_TRUE(waitUntil([&] { return ws.receiveAvailable() == 0; }));
}

// The peer reads nothing until the reader thread starts, so the first flushQueue must return with
// bytes still queued instead of blocking.
TEST(WebSocketSendTest, QueuedFramesGoOutWithoutWaitingAndArriveWhole)
{
    SocketPair pair;
    WebSocket ws = wrap(pair.client);
    ws.setBlocking(false);
    // Far more than the connection's buffers hold while the peer does not read: flushing
    // must come back at once with the rest still queued.
    const std::string payload = pattern(8u << 20);
    // The 8 MiB payload (8 << 20 bytes) is split into frames of 2048 bytes, 4096 frames in all,
    // which is the count the reader takes.
    ws.queueFrames(payload.data(), int(payload.size()), 2048);
    const std::size_t left = ws.flushQueue();
    EXPECT_GT(left, 0u);
    EXPECT_EQ(ws.queuedBytes(), left);
    std::string received;
    std::thread reader([&] {
        for (std::size_t i = 0; i < payload.size() / 2048; ++i) received += readFrame(pair.server).payload;
    });
    // flushQueue returns the bytes still queued, so polling it until it reaches 0 drives the rest
    // out while the reader drains the other end; the longer 30-second limit covers moving 8 MiB.
    ASSERT_TRUE(waitUntil([&] { return ws.flushQueue() == 0; }, std::chrono::seconds(30)));
    reader.join();
    EXPECT_TRUE(received == payload);
}

TEST(WebSocketReceiveTest, EmptyControlFramesThenEndOfStream)
{
    const std::string stream = makeFrame(0x8a, "") + makeFrame(0x88, "") + makeFrame(0x89, "");
    ServerPeer server([&](StreamSocket& s) { s.sendBytes(stream.data(), int(stream.size())); });
    ClientPair c(server);
    char buf[16];
    int flags = -1;
    // Empty pong, close and ping frames each return 0 bytes, so only the flags tell them apart
    // from the end of the stream.
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 0);
    EXPECT_EQ(flags, 0x8a);
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 0);
    EXPECT_EQ(flags, 0x88);
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 0);
    EXPECT_EQ(flags, 0x89);
    server.stop(); // the peer's socket closes with its script
    // Once the stream has ended, receiveFrame returns 0 with flags 0, and it does so again on
    // every later call.
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 0);
    EXPECT_EQ(flags, 0);
}

// A frame of 2049 bytes against a 2048-byte buffer must fail with code 10, and no byte of the
// payload may be copied.
TEST(WebSocketReceiveTest, PayloadBeyondTheCallersBufferIsRefusedUnread)
{
    const std::string stream = makeFrame(0x82, pattern(2049));
    ServerPeer server([&](StreamSocket& s) { s.sendBytes(stream.data(), int(stream.size())); });
    ClientPair c(server);
    // The bytes past the 2048 the caller offers stand for memory the caller does not own.
    std::vector<char> buf(2048 + 64, '\x5a');
    int flags = 0;
    expectWebSocketError([&] { c.ws.receiveFrame(buf.data(), 2048, flags); }, 10,
                         "Insufficient buffer for payload size 2049");
    // All 2112 bytes, the 64 guard bytes included, must still hold 0x5a; even the first 2048 are
    // left untouched.
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(buf.size(), '\x5a'));
    server.stop();
}

TEST(WebSocketReceiveTest, LengthBeyondTheMaximumIsTooBig)
{
    // The first header declares a 64-bit length of 0x80000000, that is 2^31, one more than the
    // largest int. The second sets every length byte to 0xff with the mask bit set, and the length
    // check still reports it first.
    const std::vector<std::string> headers = {
        std::string("\x82\x7f\x00\x00\x00\x00\x80\x00\x00\x00", 10),
        std::string("\x82\xff\xff\xff\xff\xff\xff\xff\xff\xff", 10),
    };
    for (const std::string& header : headers) {
        ServerPeer server([&](StreamSocket& s) { s.sendBytes(header.data(), int(header.size())); });
        ClientPair c(server);
        char buf[16];
        int flags = 0;
        expectWebSocketError([&] { c.ws.receiveFrame(buf, sizeof buf, flags); }, 10, "Payload too big");
        server.stop();
    }
}

TEST(WebSocketReceiveTest, StreamEndingInsideAFrameIsIncomplete)
{
    struct Cut {
        const char* where;
        std::string bytes;
        int wholeFramesBefore;
    };
    // In the fifth cut, the 16-bit length 0x4e20 declares 20000 payload bytes but only 10000
    // follow. In the last cut, "\x82\x04" declares 4 bytes after the whole frame "one" but only
    // "tw" follows.
    const std::vector<Cut> cuts = {
        {"after the first header byte", "\x82", 0},
        {"inside the 16-bit length", std::string("\x82\x7e\x01", 3), 0},
        {"inside the 64-bit length", std::string("\x82\x7f\x00\x00\x00", 5), 0},
        {"inside the payload", "\x82\x05" "abc", 0},
        {"inside a payload read past the buffer", std::string("\x82\x7e\x4e\x20", 4) + pattern(10000), 0},
        {"in a frame that followed another in one receive", makeFrame(0x82, "one") + "\x82\x04tw", 1},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        ServerPeer server([&](StreamSocket& s) { s.sendBytes(cut.bytes.data(), int(cut.bytes.size())); });
        ClientPair c(server);
        std::vector<char> buf(20000);
        int flags = 0;
        // When the stream holds a whole frame first, that frame is delivered normally (3 bytes of
        // "one") before the cut one fails.
        for (int i = 0; i < cut.wholeFramesBefore; ++i) ASSERT_EQ(c.ws.receiveFrame(buf.data(), int(buf.size()), flags), 3);
        // Stopping the peer closes its socket, so the client meets the end of the stream partway
        // through a frame instead of waiting for more bytes.
        server.stop();
        expectWebSocketError([&] { c.ws.receiveFrame(buf.data(), int(buf.size()), flags); }, 11,
                             "Incomplete frame received");
    }
}

TEST(WebSocketReceiveTest, HandedOverBytesComeFirstAndJoinTheStream)
{
    // The handed-over bytes hold one whole frame and the start of the next; the socket brings
    // the rest.
    const std::string first = makeFrame(0x82, "first");
    const std::string second = makeFrame(0x81, pattern(300));
    // The second frame uses the 16-bit length form, with a 4-byte header, so its first 7 bytes are
    // the header and 3 payload bytes; the other 297 come over the socket.
    const std::string handedOver = first + second.substr(0, 7);
    const std::string rest = second.substr(7);
    ServerPeer server([&](StreamSocket& s) { s.sendBytes(rest.data(), int(rest.size())); });
    ClientPair c(server, handedOver);
    std::vector<char> buf(2048);
    int flags = 0;
    // available() already counts the handed-over bytes before any socket read, so a caller polling
    // it does not miss them.
    EXPECT_GE(c.ws.available(), int(handedOver.size()));
    ASSERT_EQ(c.ws.receiveFrame(buf.data(), int(buf.size()), flags), 5);
    EXPECT_EQ(std::string(buf.data(), 5), "first");
    ASSERT_EQ(c.ws.receiveFrame(buf.data(), int(buf.size()), flags), 300);
    EXPECT_EQ(flags, 0x81);
    EXPECT_EQ(std::string(buf.data(), 300), pattern(300));
    server.stop();
}

TEST(WebSocketReceiveTest, AvailableCountsFramesReadAhead)
{
    const std::string one = makeFrame(0x82, "one");
    const std::string two = makeFrame(0x82, "two!");
    const std::string three = makeFrame(0x82, "three");
    const std::string stream = one + two + three;
    ServerPeer server([&](StreamSocket& s) {
        s.sendBytes(stream.data(), int(stream.size()));
        readToEnd(s);
    });
    ClientPair c(server);
    char buf[64];
    int flags = 0;
    ASSERT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 3);
    // Whatever the first receive took from the socket beyond frame one is counted, so a caller
    // that checks available() before polling cannot strand frames two and three.
    EXPECT_EQ(c.ws.available(), int(two.size() + three.size()));
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 4);
    EXPECT_EQ(c.ws.available(), int(three.size()));
    EXPECT_EQ(c.ws.receiveFrame(buf, sizeof buf, flags), 5);
    EXPECT_EQ(std::string(buf, 5), "three");
    EXPECT_EQ(c.ws.available(), 0);
    c.ws.shutdownSend();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(WebSocketReceiveTest, GrowableBufferAppendsOneFrame)
{
    const std::string stream = makeFrame(0x82, pattern(3000)) + makeFrame(0x81, "xyz");
    ServerPeer server([&](StreamSocket& s) { s.sendBytes(stream.data(), int(stream.size())); });
    ClientPair c(server);
    char fixed[8];
    Buffer<char> borrowed(fixed, sizeof fixed);
    try {
        // The Buffer overload of receiveBytes grows its target to fit the frame, so a Buffer
        // wrapping caller memory is refused with InvalidAccessException before anything is read.
        c.ws.impl()->receiveBytes(borrowed, 0, TEST_TIMEOUT);
        ADD_FAILURE() << "a borrowed buffer was accepted";
    } catch (const InvalidAccessException& e) {
        EXPECT_EQ(e.message(), "Cannot resize buffer which does not own its storage.");
    }
    // Each call appends one frame's payload after what the buffer already holds: 3000 bytes, then
    // 3 more, making 3003.
    Buffer<char> grown(0);
    ASSERT_EQ(c.ws.impl()->receiveBytes(grown, 0, TEST_TIMEOUT), 3000);
    ASSERT_EQ(c.ws.receiveBytes(grown, TEST_TIMEOUT), 3);
    EXPECT_EQ(std::string(grown.begin(), grown.end()), pattern(3000) + "xyz");
    server.stop();
}

// ---- The socket underneath ----

TEST(WebSocketSocketTest, SharesTheHandleWithoutOwningIt)
{
    std::string received;
    ServerPeer server([&](StreamSocket& s) {
        received = readFrame(s).payload;
        // The peer reads one frame, then 3 raw bytes from the same connection, so "wsraw" shows
        // both sockets wrote to one stream, in that order.
        received += readExactly(s, 3);
    });
    StreamSocket raw = connectTo(server);
    {
        WebSocket ws = wrap(raw);
        // The WebSocket reports the same descriptor as the raw socket.
        EXPECT_EQ(ws.sockfd(), raw.sockfd());
        ws.sendFrame("ws", 2);
    }
    // The last WebSocket handle is gone; the connection still belongs to the socket it came from.
    EXPECT_TRUE(raw.impl()->initialized());
    EXPECT_EQ(raw.sendBytes("raw", 3), 3);
    server.stop();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(received, "wsraw");
}

TEST(WebSocketSocketTest, CloseClosesTheUnderlyingConnection)
{
    std::string tail = "unset";
    ServerPeer server([&](StreamSocket& s) { tail = readToEnd(s); });
    ClientPair c(server);
    // Closing through the WebSocket closes the shared implementation, so the raw socket becomes
    // uninitialised as well.
    c.ws.close();
    EXPECT_FALSE(c.ws.impl()->initialized());
    EXPECT_FALSE(c.raw.impl()->initialized());
    server.stop();
    // The peer reads the end of the stream with no bytes before it, so close() sends no close
    // frame.
    EXPECT_EQ(tail, "");
}

TEST(WebSocketSocketTest, OnlyWebSocketImplementationsAreAccepted)
{
    ServerPeer server([](StreamSocket& s) { readToEnd(s); });
    ClientPair c(server);
    try {
        WebSocket wrong(c.raw);
        ADD_FAILURE() << "a plain stream socket was accepted";
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(e.message(), "Cannot assign incompatible socket");
    }
    WebSocket other(c.ws);
    // A failed assignment from a plain socket throws and leaves the target still equal to the
    // WebSocket it copied.
    EXPECT_THROW(other = c.raw, InvalidArgumentException);
    EXPECT_TRUE(other == c.ws);
    // Going through a StreamSocket keeps the WebSocketImpl, so converting back succeeds and
    // compares equal to the original.
    StreamSocket asStream(c.ws);
    WebSocket back(asStream);
    EXPECT_TRUE(back == c.ws);
    // Setting the timeout through the WebSocket changes it on the raw socket, which shows the two
    // share one connection.
    c.ws.setReceiveTimeout(Timespan(3, 0));
    EXPECT_EQ(c.raw.getReceiveTimeout().totalMilliseconds(), 3000);
    c.ws.shutdownSend();
    server.stop();
}

TEST(WebSocketSocketTest, RefusedOperations)
{
    ServerPeer server([](StreamSocket& s) { readToEnd(s); });
    ClientPair c(server);
    WebSocketImpl* impl = static_cast<WebSocketImpl*>(c.ws.impl());
    const SocketAddress addr("127.0.0.1", 1);
    SocketAddress out;
    char b[4] = {};
    SocketBufVec bufs{{b, sizeof b}};
    // Each listed-socket, datagram, urgent and buffer-list operation throws InvalidAccessException
    // with its own message; the overloads of connect, bind, bind6, sendTo and receiveFrom share
    // one message per name.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"Cannot acceptConnection() on a WebSocketImpl", [&] { impl->acceptConnection(out); }},
        {"Cannot connect() a WebSocketImpl", [&] { impl->connect(addr); }},
        {"Cannot connect() a WebSocketImpl", [&] { impl->connect(addr, TEST_TIMEOUT); }},
        {"Cannot connectNB() a WebSocketImpl", [&] { impl->connectNB(addr); }},
        {"Cannot bind() a WebSocketImpl", [&] { impl->bind(addr, true); }},
        {"Cannot bind() a WebSocketImpl", [&] { impl->bind(addr, true, true); }},
        {"Cannot bind6() a WebSocketImpl", [&] { impl->bind6(addr, true, false); }},
        {"Cannot bind6() a WebSocketImpl", [&] { impl->bind6(addr, true, true, false); }},
        {"Cannot listen() on a WebSocketImpl", [&] { impl->listen(5); }},
        {"Cannot sendTo() on a WebSocketImpl", [&] { impl->sendTo(b, 4, addr); }},
        {"Cannot sendTo() on a WebSocketImpl", [&] { impl->sendTo(bufs, addr); }},
        {"Cannot receiveFrom() on a WebSocketImpl", [&] { impl->receiveFrom(b, 4, out); }},
        {"Cannot receiveFrom() on a WebSocketImpl", [&] { impl->receiveFrom(bufs, out); }},
        {"Cannot sendUrgent() on a WebSocketImpl", [&] { impl->sendUrgent(1); }},
        {"Cannot sendBytes() a buffer list on a WebSocketImpl", [&] { impl->sendBytes(bufs); }},
        {"Cannot receiveBytes() into a buffer list on a WebSocketImpl", [&] { impl->receiveBytes(bufs); }},
    };
    for (const auto& [message, call] : cases) {
        try {
            call();
            ADD_FAILURE() << "not refused: " << message;
        } catch (const InvalidAccessException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    c.ws.shutdownSend();
    server.stop();
}

// ---- The opening handshake ----

std::string upgradeResponse(const std::string& accept, const std::string& connection = "Upgrade",
                            const std::string& upgrade = "websocket")
{
    // An empty argument leaves its header out, which the refusal cases use to send an answer
    // without Connection or without Sec-WebSocket-Accept.
    std::string r = "HTTP/1.1 101 Switching Protocols\r\n";
    if (!connection.empty()) r += "Connection: " + connection + "\r\n";
    if (!upgrade.empty()) r += "Upgrade: " + upgrade + "\r\n";
    if (!accept.empty()) r += "Sec-WebSocket-Accept: " + accept + "\r\n";
    return r + "\r\n";
}

TEST(WebSocketHandshakeTest, AcceptValueOfTheRfcExample)
{
    // Guards the test peer's own arithmetic, which the handshake tests rely on.
    EXPECT_EQ(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshakeTest, UpgradesAndDeliversTheBytesThatCameWithTheAnswer)
{
    // The server serves each connection on a thread of its own, and they overlap.
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::string> echoed;
    ServerPeer server(
        [&](StreamSocket& s) {
            const std::string head = readRequestHeader(s);
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(head);
            }
            // Lower-case "upgrade" and mixed-case "WebSocket" are accepted; the first frame
            // travels in the same send as the answer.
            const std::string answer =
                upgradeResponse(acceptFor(headerValue(head, "Sec-WebSocket-Key")), "upgrade", "WebSocket") +
                makeFrame(0x82, "early");
            s.sendBytes(answer.data(), int(answer.size()));
            const std::string payload = readFrame(s).payload;
            std::lock_guard<std::mutex> lock(mutex);
            echoed.push_back(payload);
        },
        2);
    for (int i = 0; i < 2; ++i) {
        HTTPClientSession cs("127.0.0.1", server.port());
        cs.setTimeout(TEST_TIMEOUT);
        HTTPRequest request("POST", "/tunnel", "HTTP/1.1");
        request.set("Sec-WebSocket-Protocol", "com.example.test/1.0");
        request.setChunkedTransferEncoding(true);
        HTTPResponse response;
        WebSocket ws(cs, request, response);
        EXPECT_EQ(response.getStatus(), 101);
        // After a successful upgrade the session no longer holds the connection; it now belongs to
        // the WebSocket.
        EXPECT_FALSE(cs.connected());
        // The session's timeouts stay in force on the connection it handed over.
        EXPECT_EQ(ws.getReceiveTimeout().totalMilliseconds(), TEST_TIMEOUT.totalMilliseconds());
        char buf[64];
        int flags = 0;
        // The frame that arrived in the same send as the 101 answer was read ahead by the session
        // and must be the first frame the WebSocket delivers.
        ASSERT_EQ(ws.receiveFrame(buf, sizeof buf, flags), 5);
        EXPECT_EQ(flags, 0x82);
        EXPECT_EQ(std::string(buf, 5), "early");
        ws.sendFrame("hello", 5);
    }
    server.stop();
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(echoed, (std::vector<std::string>{"hello", "hello"}));
    for (const std::string& head : requests) {
        EXPECT_EQ(head.rfind("POST /tunnel HTTP/1.1\r\n", 0), 0u) << head;
        const auto connection = head.find("\r\nConnection: Upgrade\r\n");
        const auto upgrade = head.find("\r\nUpgrade: websocket\r\n");
        const auto version = head.find("\r\nSec-WebSocket-Version: 13\r\n");
        const auto key = head.find("\r\nSec-WebSocket-Key: ");
        ASSERT_NE(key, std::string::npos) << head;
        // The request lists Connection, Upgrade, Sec-WebSocket-Version and Sec-WebSocket-Key in
        // that order; the key check comes first, so a missing key stops the case before the order
        // is compared.
        EXPECT_LT(connection, upgrade) << head;
        EXPECT_LT(upgrade, version) << head;
        EXPECT_LT(version, key) << head;
        // The key must decode to 16 bytes, and the chunked encoding set on the request must not
        // reach the upgrade request.
        EXPECT_EQ(Base64::decode(headerValue(head, "Sec-WebSocket-Key")).size(), 16u);
        EXPECT_EQ(headerValue(head, "Sec-WebSocket-Protocol"), "com.example.test/1.0");
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    }
    // Each handshake draws a new key, so the two connections must send different keys.
    EXPECT_NE(headerValue(requests[0], "Sec-WebSocket-Key"), headerValue(requests[1], "Sec-WebSocket-Key"));
}

TEST(WebSocketHandshakeTest, RefusedUpgrades)
{
    struct Case {
        std::function<std::string(const std::string& key)> answer;
        int code;
        std::string message;
    };
    const std::string noBody = "Content-Length: 0\r\n\r\n";
    // Codes by case: 401 gives 6; 200 gives 1 without the reason; another status gives 1 with its
    // reason; a Connection list such as "keep-alive, Upgrade" counts as missing; a wrong or
    // missing Sec-WebSocket-Accept gives 5.
    const std::vector<Case> cases = {
        {[&](const std::string&) { return "HTTP/1.1 401 Unauthorized\r\n" + noBody; }, 6, "Not authorized"},
        {[&](const std::string&) { return "HTTP/1.1 200 OK\r\n" + noBody; }, 1,
         "The server does not understand the WebSocket protocol"},
        {[&](const std::string&) { return "HTTP/1.1 404 Not Found\r\n" + noBody; }, 1,
         "Cannot upgrade to WebSocket connection: Not Found"},
        {[&](const std::string& key) { return upgradeResponse(acceptFor(key), "keep-alive, Upgrade"); }, 1,
         "No Connection: Upgrade header in handshake response"},
        {[&](const std::string& key) { return upgradeResponse(acceptFor(key), ""); }, 1,
         "No Connection: Upgrade header in handshake response"},
        {[&](const std::string& key) { return upgradeResponse(acceptFor(key), "Upgrade", "h2c"); }, 1,
         "No Upgrade: websocket header in handshake response"},
        {[&](const std::string& key) { return upgradeResponse(acceptFor(key + "x")); }, 5,
         "Invalid or missing Sec-WebSocket-Accept header in handshake response"},
        {[&](const std::string&) { return upgradeResponse(""); }, 5,
         "Invalid or missing Sec-WebSocket-Accept header in handshake response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ServerPeer server([&](StreamSocket& s) {
            const std::string head = readRequestHeader(s);
            const std::string answer = c.answer(headerValue(head, "Sec-WebSocket-Key"));
            s.sendBytes(answer.data(), int(answer.size()));
            readToEnd(s);
        });
        HTTPClientSession cs("127.0.0.1", server.port());
        cs.setTimeout(TEST_TIMEOUT);
        HTTPRequest request("GET", "/ws", "HTTP/1.1");
        HTTPResponse response;
        expectWebSocketError([&] { WebSocket ws(cs, request, response); }, c.code, c.message);
        // The connection stays with the session, which closes it.
        EXPECT_TRUE(cs.connected());
        // The session is reset so that it closes the connection, which lets the peer's readToEnd
        // finish before stop() waits for it.
        cs.reset();
        server.stop();
        EXPECT_EQ(server.failure(), "");
    }
}

TEST(WebSocketHandshakeTest, PlainSessionTunnelsThroughItsProxyWithoutLeakingItsCredentials)
{
    // Where the server really is: a connection here went around the proxy.
    std::atomic<int> direct{0};
    // Counting connections made straight to the target server shows whether the session went
    // around the proxy; it must stay at 0.
    LoopbackServer server([&](StreamSocket&) { ++direct; });
    std::mutex mutex;
    std::vector<std::string> upgradeHeads;
    std::vector<std::string> payloads;
    // The far ends of three tunnels: an upgrade, a refusal that keeps the connection, an upgrade.
    TunnellingProxy proxy(
        [&](StreamSocket& s, int tunnel) {
            const std::string head = readRequestHeader(s);
            {
                std::lock_guard<std::mutex> lock(mutex);
                upgradeHeads.push_back(head);
            }
            if (tunnel == 1) {
                const std::string answer = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
                s.sendBytes(answer.data(), int(answer.size()));
                readToEnd(s);
                return;
            }
            const std::string answer = upgradeResponse(acceptFor(headerValue(head, "Sec-WebSocket-Key")));
            s.sendBytes(answer.data(), int(answer.size()));
            const std::string payload = readFrame(s).payload;
            std::lock_guard<std::mutex> lock(mutex);
            payloads.push_back(payload);
        },
        3);
    // Basic by name goes with every CONNECT, so each one shows where the credentials went.
    ProxyConfig config = proxyConfigAt(proxy.port(), "user", "secret");
    config.authMethod = PROXY_AUTH_HTTP_BASIC;
    HTTPClientSession cs("127.0.0.1", server.port(), config);
    cs.setTimeout(TEST_TIMEOUT);
    // Each call runs a full upgrade on the session, and the WebSocket is destroyed when the lambda
    // returns.
    auto handshake = [&] {
        HTTPRequest request("GET", "/chat", "HTTP/1.1");
        HTTPResponse response;
        WebSocket ws(cs, request, response);
        ws.sendFrame("through", 7);
    };
    handshake();
    EXPECT_TRUE(cs.getProxyTunnel());
    // The second handshake reuses the kept-alive tunnel, and its far end answers 401, which
    // becomes code 6.
    expectWebSocketError(handshake, 6, "Not authorized");
    // The refused connection stays with the session; it is the tunnel, and the proxy settings
    // were never set aside.
    EXPECT_TRUE(cs.connected());
    EXPECT_EQ(cs.getProxyConfig().password, "secret");
    {
        // Past the keep-alive timeout the session replaces its connection: with a new tunnel.
        ClockShift later(HTTPClientSession::DEFAULT_KEEP_ALIVE_TIMEOUT + Timespan::SECONDS);
        handshake();
    }
    const std::vector<std::string> connects = proxy.stop();
    // No connection to the server is expected, so it is stopped without waiting for one.
    server.stop(std::chrono::milliseconds::zero());
    ASSERT_EQ(proxy.failure(), "");
    EXPECT_EQ(direct, 0);
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(connects.size(), 3u);
    ASSERT_EQ(upgradeHeads.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(connects[i].rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u) << connects[i];
        // Each of the three CONNECT requests carries the Basic credentials, including the one made
        // after the clock shift.
        EXPECT_EQ(headerValue(connects[i], "Proxy-Authorization"), "Basic " + Base64::encode("user:secret"));
        EXPECT_EQ(upgradeHeads[i].rfind("GET /chat HTTP/1.1\r\n", 0), 0u) << upgradeHeads[i];
        // No upgrade request carries a Proxy- header, so the proxy credentials never reach the
        // server through the tunnel.
        EXPECT_EQ(upgradeHeads[i].find("Proxy-"), std::string::npos) << upgradeHeads[i];
    }
    EXPECT_EQ(payloads, (std::vector<std::string>{"through", "through"}));
}

} // namespace

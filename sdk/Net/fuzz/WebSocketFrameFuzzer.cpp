// Feeds arbitrary bytes to the WebSocket frame reader of a client: the bytes are handed over at
// construction, as if an HTTP session had read them beyond the handshake response, over a
// loopback connection whose peer has finished sending, so the stream ends right after them.
// Every frame handed out is checked against a plain reading of the same bytes, by the blocking
// reader and by the event loop's reader of whole buffered frames; a frame either refuses must be
// one that is too big, cut short, masked (a client accepts none) or a control frame the protocol
// forbids.
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/WebSocketImpl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;

namespace {

constexpr int BUFFER_SIZE = 2048;
constexpr int MAX_FRAMES = 64;

// One connection for the whole run: its peer shut its sending side, so every read beyond the
// handed-over bytes ends the stream at once.
StreamSocketImpl* endedConnection()
{
    static StreamSocket client;
    static StreamSocket peer;
    static bool ready = false;
    if (!ready) {
        ServerSocket listener(SocketAddress("127.0.0.1", 0));
        client.connect(listener.address());
        peer = listener.acceptConnection();
        peer.shutdownSend();
        ready = true;
    }
    return static_cast<StreamSocketImpl*>(client.impl());
}

// The frames as RFC 6455 lays them out, read without any cleverness.
struct Frame {
    int flags;
    bool complete;
    std::uint64_t length;
    std::string payload;
    bool masked = false;
    // The header arrived whole (up to the masking key).
    bool headerKnown = false;
};

std::vector<Frame> plainFrames(const std::uint8_t* data, std::size_t size)
{
    std::vector<Frame> frames;
    std::size_t pos = 0;
    while (pos < size && frames.size() < MAX_FRAMES) {
        Frame f{data[pos], false, 0, {}};
        if (size - pos < 2) { frames.push_back(f); break; }
        const bool masked = (data[pos + 1] & 0x80) != 0;
        f.masked = masked;
        std::uint64_t length = data[pos + 1] & 0x7f;
        std::size_t p = pos + 2;
        const std::size_t ext = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (size - p < ext) { frames.push_back(f); break; }
        if (ext) {
            length = 0;
            for (std::size_t i = 0; i < ext; ++i) length = (length << 8) | data[p + i];
            p += ext;
        }
        f.length = length;
        f.headerKnown = true;
        const std::size_t keyLength = masked ? 4 : 0;
        if (size - p < keyLength) { frames.push_back(f); break; }
        const std::uint8_t* key = data + p;
        p += keyLength;
        if (length > size - p) { frames.push_back(f); break; }
        f.payload.assign(reinterpret_cast<const char*>(data + p), std::size_t(length));
        if (masked)
            for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = char(f.payload[i] ^ key[i % 4]);
        f.complete = true;
        frames.push_back(f);
        pos = p + std::size_t(length);
    }
    return frames;
}

void check(bool condition)
{
    if (!condition) std::abort();
}

AutoPtr<WebSocketImpl> webSocketOver(const std::uint8_t* data, std::size_t size)
{
    Buffer<char> handedOver(size);
    if (size) std::memcpy(handedOver.begin(), data, size);
    return AutoPtr<WebSocketImpl>(new WebSocketImpl(endedConnection(), handedOver, true));
}

bool forbiddenControl(const Frame& f)
{
    return (f.flags & 0x08) && (f.length > 125 || !(f.flags & 0x80));
}

// A refusal is right only for a frame that is cut short, does not fit, is masked, or is a
// control frame that is too long or fragmented.
void checkRefusal(const WebSocketException& e, const Frame& expected, std::uint64_t limit)
{
    switch (e.code()) {
    case 11: check(!expected.complete); break;
    case 10: check(expected.length > limit); break;
    case 13: check(expected.masked); break;
    case 14: check(forbiddenControl(expected)); break;
    default: check(false);
    }
}

void fixedBuffer(const std::uint8_t* data, std::size_t size, const std::vector<Frame>& expected)
{
    AutoPtr<WebSocketImpl> ws = webSocketOver(data, size);
    std::vector<char> buffer(BUFFER_SIZE);
    for (const Frame& f : expected) {
        try {
            const int n = ws->receiveBytes(buffer.data(), BUFFER_SIZE);
            check(f.complete && n == int(f.length) && ws->frameFlags() == f.flags);
            check(std::memcmp(buffer.data(), f.payload.data(), f.payload.size()) == 0);
        } catch (const WebSocketException& e) {
            checkRefusal(e, f, BUFFER_SIZE);
            return;
        }
    }
    if (expected.size() < MAX_FRAMES) {
        check(ws->receiveBytes(buffer.data(), BUFFER_SIZE) == 0);
        check(ws->frameFlags() == 0);
    }
}

void growableBuffer(const std::uint8_t* data, std::size_t size, const std::vector<Frame>& expected)
{
    AutoPtr<WebSocketImpl> ws = webSocketOver(data, size);
    Buffer<char> buffer(0);
    std::string all;
    for (const Frame& f : expected) {
        try {
            const int n = ws->receiveBytes(buffer, 0, Timespan(0));
            check(f.complete && n == int(f.length));
            all += f.payload;
            check(buffer.size() == all.size() && std::memcmp(buffer.begin(), all.data(), all.size()) == 0);
        } catch (const WebSocketException& e) {
            checkRefusal(e, f, std::uint64_t(ws->maxPayloadSize()));
            return;
        }
    }
}

// The event loop's reader never touches the network for a frame: it hands out whole buffered
// frames, and nothing (a negative count) for a frame cut short, unless its header is refused.
void bufferedFrames(const std::uint8_t* data, std::size_t size, const std::vector<Frame>& expected)
{
    AutoPtr<WebSocketImpl> ws = webSocketOver(data, size);
    ws->setMaxPayloadSize(BUFFER_SIZE);
    std::vector<char> buffer(BUFFER_SIZE);
    for (const Frame& f : expected) {
        int flags = 0;
        try {
            const int n = ws->receiveBufferedFrame(buffer.data(), BUFFER_SIZE, flags);
            if (n < 0) {
                check(!f.complete);
                return;
            }
            check(f.complete && n == int(f.length) && flags == f.flags);
            check(std::memcmp(buffer.data(), f.payload.data(), f.payload.size()) == 0);
        } catch (const WebSocketException& e) {
            // A refused header is refused as soon as it is seen, whole frame or not.
            check(e.code() != 11);
            if (e.code() == 13) check(f.masked);
            else if (e.code() == 14) check((f.flags & 0x08) && (!(f.flags & 0x80) || !f.headerKnown || f.length > 125));
            else check(e.code() == 10 && f.headerKnown && f.length > BUFFER_SIZE);
            return;
        }
    }
    int flags = 0;
    if (expected.size() < MAX_FRAMES) check(ws->receiveBufferedFrame(buffer.data(), BUFFER_SIZE, flags) < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Frame> expected = plainFrames(data, size);
    fixedBuffer(data, size, expected);
    growableBuffer(data, size, expected);
    bufferedFrames(data, size, expected);
    return 0;
}

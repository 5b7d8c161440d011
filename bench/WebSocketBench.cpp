// WebSocket throughput over loopback TCP with the tunnel's frame size (2048 payload bytes), in
// both directions, against raw sends and receives of the same 2048-byte blocks measured in the
// same run. One iteration moves one block, so the time ratio against BM_Baseline is the cost
// of the framing (and masking, when sending) per block; MB/s are reported too.
//
// Every benchmark runs over a fresh connection with Nagle's algorithm off, as the tunnel's are.
// The far end runs on its own thread and moves exactly as many blocks as the run's iterations.
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/WebSocket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;

namespace {

constexpr int BLOCK = 2048;
// Frames the peer puts into one send when it feeds the receiving side.
constexpr int BATCH = 32;

struct Connection {
    Connection()
    {
        ServerSocket listener(SocketAddress("127.0.0.1", 0));
        client.connect(listener.address());
        peer = listener.acceptConnection();
        client.setNoDelay(true);
        peer.setNoDelay(true);
    }
    StreamSocket client;
    StreamSocket peer;
};

void receiveExactly(StreamSocket& s, char* buffer, int n)
{
    for (int got = 0; got < n;) {
        const int r = s.receiveBytes(buffer + got, n - got);
        if (r <= 0) throw NetException("peer closed early");
        got += r;
    }
}

// Reads and drops everything until the other side stops sending.
void drain(StreamSocket s)
{
    try {
        std::vector<char> sink(65536);
        while (s.receiveBytes(sink.data(), int(sink.size())) > 0) {
        }
    } catch (const Exception&) {
        // The measuring side reports the failure it sees.
    }
}

// A server's frame: unmasked, 16-bit length form.
std::string serverFrame(const std::string& payload)
{
    std::string f = {char(0x82), char(126), char(payload.size() >> 8), char(payload.size() & 0xff)};
    return f + payload;
}

WebSocket webSocketOver(StreamSocket& client)
{
    AutoPtr<WebSocketImpl> impl(new WebSocketImpl(static_cast<StreamSocketImpl*>(client.impl()), Buffer<char>(0), true));
    return WebSocket(Socket(impl.get()));
}

void sendBlocks(StreamSocket s, const std::string& block, std::int64_t count)
{
    std::string batch;
    for (int k = 0; k < BATCH; ++k) batch += block;
    try {
        for (std::int64_t i = 0; i < count;) {
            const std::int64_t n = std::min<std::int64_t>(BATCH, count - i);
            s.sendBytes(batch.data(), int(n * std::int64_t(block.size())));
            i += n;
        }
    } catch (const Exception&) {
        // The measuring side reports the failure it sees.
    }
}

void BM_Baseline_RawSend2048(benchmark::State& state)
{
    Connection c;
    std::thread receiver(drain, c.peer);
    const std::string block(BLOCK, 'x');
    for (auto _ : state) c.client.sendBytes(block.data(), BLOCK);
    c.client.shutdownSend();
    receiver.join();
    state.SetBytesProcessed(state.iterations() * BLOCK);
}
BENCHMARK(BM_Baseline_RawSend2048)->UseRealTime();

void BM_WebSocketSendFrame2048(benchmark::State& state)
{
    Connection c;
    std::thread receiver(drain, c.peer);
    WebSocket ws = webSocketOver(c.client);
    const std::string payload(BLOCK, 'x');
    for (auto _ : state) ws.sendFrame(payload.data(), BLOCK, WebSocket::FRAME_BINARY);
    c.client.shutdownSend();
    receiver.join();
    state.SetBytesProcessed(state.iterations() * BLOCK);
}
BENCHMARK(BM_WebSocketSendFrame2048)->UseRealTime();

void BM_RawReceive2048(benchmark::State& state)
{
    Connection c;
    std::thread sender(sendBlocks, c.peer, std::string(BLOCK, 'y'), std::int64_t(state.max_iterations));
    std::vector<char> buffer(BLOCK);
    for (auto _ : state) receiveExactly(c.client, buffer.data(), BLOCK);
    sender.join();
    state.SetBytesProcessed(state.iterations() * BLOCK);
}
BENCHMARK(BM_RawReceive2048)->UseRealTime();

void BM_WebSocketReceiveFrame2048(benchmark::State& state)
{
    Connection c;
    std::thread sender(sendBlocks, c.peer, serverFrame(std::string(BLOCK, 'y')), std::int64_t(state.max_iterations));
    WebSocket ws = webSocketOver(c.client);
    std::vector<char> buffer(BLOCK);
    int flags = 0;
    for (auto _ : state) {
        if (ws.receiveFrame(buffer.data(), BLOCK, flags) != BLOCK) state.SkipWithError("short frame");
    }
    sender.join();
    state.SetBytesProcessed(state.iterations() * BLOCK);
}
BENCHMARK(BM_WebSocketReceiveFrame2048)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

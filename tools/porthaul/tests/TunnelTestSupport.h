// Pieces of the end-to-end tunnel tests: a streaming SHA-256 for integrity checks, a
// deterministic byte source, and an echo device with one thread per connection.
#pragma once

#include "LoopbackServer.h"

#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PorthaulTool::Testing {

// FIPS 180-4 SHA-256, fed in pieces of any size.
class Sha256 {
public:
    // Adds length to the byte count first, then copies into the 64-byte block and compresses each
    // time it fills; e.g. with 60 bytes buffered and 10 new, 4 complete the block, it is
    // compressed, and 6 start the next.
    void update(const void* data, std::size_t length)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        _length += length;
        while (length > 0) {
            const std::size_t n = std::min(length, std::size_t(64) - _used);
            std::memcpy(_block.data() + _used, p, n);
            _used += n;
            p += n;
            length -= n;
            if (_used == 64) {
                compress(_block.data());
                _used = 0;
            }
        }
    }

    // Finalizes the digest by feeding the padding through update, so call it once, after the last
    // update; the digest is 64 lowercase hex digits.
    std::string hex()
    {
        // Taken before padding, because the padding updates below also add to _length.
        const std::uint64_t bits = _length * 8;
        const unsigned char pad = 0x80;
        update(&pad, 1);
        // Zeros run until 56 bytes sit in the block; if the 0x80 byte left 57 to 63, they wrap
        // past 64 (one compress) and stop at 56 of the next block.
        const unsigned char zero = 0;
        while (_used != 56) update(&zero, 1);
        unsigned char lengthBytes[8];
        // Big-endian: i = 0 takes bits 63..56; e.g. a 3-byte message gives 24 bits, so only the
        // last byte is nonzero (0x18).
        for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        // These 8 bytes bring the block to exactly 64, so this update performs the final compress.
        update(lengthBytes, 8);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // Each of the 8 state words yields 8 digits, most significant nibble first.
        for (std::uint32_t word : _state)
            for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 0xf];
        return out;
    }

private:
    // n is always between 2 and 25 here, so neither shift reaches 32.
    static std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress(const unsigned char* block)
    {
        static const std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        // The first 16 schedule words are read big-endian from the block; the other 48 are mixed
        // from earlier words.
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
                   std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
        std::uint32_t e = _state[4], f = _state[5], g = _state[6], h = _state[7];
        // After all rounds the working variables are added back into _state, so the state carries
        // across blocks.
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        _state[0] += a, _state[1] += b, _state[2] += c, _state[3] += d;
        _state[4] += e, _state[5] += f, _state[6] += g, _state[7] += h;
    }

    std::array<std::uint32_t, 8> _state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Partial block waiting for compression; _used counts its valid bytes (0 to 63 between calls).
    std::array<unsigned char, 64> _block{};
    std::size_t _used = 0;
    // Total bytes fed, padding included; hex reads it before padding.
    std::uint64_t _length = 0;
};

// Pseudo-random bytes (xorshift), the same sequence for the same seed.
class ByteSource {
public:
    // Setting the low bit keeps the xorshift state nonzero, since a zero state would stay zero; so
    // seeds 42 and 43 both start from 43 and give the same bytes.
    explicit ByteSource(std::uint64_t seed) : _x(seed | 1) {}
    void fill(char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            _x ^= _x << 13;
            _x ^= _x >> 7;
            _x ^= _x << 17;
            // Each output byte is bits 24..31 of the state after one xorshift step.
            p[i] = static_cast<char>(_x >> 24);
        }
    }

private:
    std::uint64_t _x;
};

// A device service on 127.0.0.1: echoes every connection until its peer closes, after sending
// an optional banner first. Stopping shuts every open connection down and joins its thread.
class EchoDevice {
public:
    explicit EchoDevice(std::string banner = std::string())
        : _server(Tovra::Net::SocketAddress("127.0.0.1", 0)), _banner(std::move(banner))
    {
        // Started in the body, so every member exists before acceptLoop runs.
        _acceptor = std::thread([this] { acceptLoop(); });
    }
    ~EchoDevice() { stop(); }
    EchoDevice(const EchoDevice&) = delete;
    EchoDevice& operator=(const EchoDevice&) = delete;

    std::uint16_t port() const { return _server.address().port(); }
    int accepted() const { return _accepted.load(); }
    int finished() const { return _finished.load(); }

    void stop()
    {
        // Only the first call stops; the destructor's call after an explicit stop returns here.
        if (_stopped.exchange(true)) return;
        // Joined first, so no connection or thread is added while the lists below are walked.
        _acceptor.join();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            for (auto& socket : _sockets) {
                try {
                    // Shutting down wakes an echo thread blocked in receiveBytes, so the joins
                    // below return.
                    socket.shutdown();
                } catch (const Tovra::Exception&) {
                    // Already closed by its peer.
                }
            }
        }
        for (auto& thread : _threads) thread.join();
    }

private:
    void acceptLoop()
    {
        while (!_stopped) {
            // The short poll lets the loop notice _stopped instead of blocking in accept.
            if (!_server.poll(Tovra::Timespan(50000), Tovra::Net::Socket::SELECT_READ)) continue;
            Tovra::Net::StreamSocket socket = _server.acceptConnection();
            ++_accepted;
            // Held while both lists grow, since stop walks them under the same lock.
            std::lock_guard<std::mutex> lock(_mutex);
            _sockets.push_back(socket);
            // The lambda holds its own copy of the socket; the copy in _sockets is kept so stop
            // can shut it down.
            _threads.emplace_back([this, socket]() mutable { echo(socket); });
        }
    }

    void echo(Tovra::Net::StreamSocket socket)
    {
        try {
            if (!_banner.empty()) socket.sendBytes(_banner.data(), int(_banner.size()));
            std::vector<char> buffer(65536);
            for (;;) {
                const int n = socket.receiveBytes(buffer.data(), int(buffer.size()));
                // Zero means the peer ended its sending side; an error or reset arrives as an
                // exception instead.
                if (n <= 0) break;
                socket.sendBytes(buffer.data(), n);
            }
            // Ends this side only after every echoed byte is sent, so the peer reads all data and
            // then end of stream.
            socket.shutdownSend();
        } catch (const Tovra::Exception&) {
            // The tunnel tore the connection down; that is what several tests provoke.
        }
        // Counted whether the loop ended normally or by an exception.
        ++_finished;
    }

    Tovra::Net::ServerSocket _server;
    std::string _banner;
    std::atomic<bool> _stopped{false};
    std::atomic<int> _accepted{0};
    std::atomic<int> _finished{0};
    std::mutex _mutex;
    std::vector<Tovra::Net::StreamSocket> _sockets;
    std::vector<std::thread> _threads;
    std::thread _acceptor;
};

// Sends data through a new local connection to port and returns what comes back, at most as
// many bytes; less (or nothing) when the tunnel closes or resets the connection instead.
inline std::string roundTripThrough(std::uint16_t port, const std::string& data)
{
    try {
        Tovra::Net::StreamSocket socket;
        socket.connect(Tovra::Net::SocketAddress("127.0.0.1", port), Tovra::Timespan(10, 0));
        // Stays blocked at most this long per read; a timeout raises an exception instead of
        // returning a short result.
        socket.setReceiveTimeout(Tovra::Timespan(20, 0));
        socket.sendBytes(data.data(), int(data.size()));
        std::string back(data.size(), '\0');
        std::size_t got = 0;
        while (got < back.size()) {
            const int n = socket.receiveBytes(back.data() + got, int(back.size() - got));
            // A closed connection ends the read early, so the result holds only what arrived.
            if (n <= 0) break;
            got += std::size_t(n);
        }
        back.resize(got);
        return back;
    } catch (const Tovra::Net::NetException&) {
        // Any network failure, a timeout included, gives an empty string, so callers can't tell a
        // refused connection from one that returned nothing.
        return std::string();
    }
}

} // namespace PorthaulTool::Testing

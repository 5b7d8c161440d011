// Bytes waiting to be written, taken from the front as fast as a writer accepts them: the send
// queue of a non-blocking connection. What the writer did not take stays at the front and is
// offered again unchanged, as a TLS stream requires. No lock of its own.
//
// The bytes live in chunks of CHUNK_SIZE, each given back as soon as it has been written: a
// busy queue neither copies what it holds when it grows nor moves what is left when the front
// goes, and an emptied queue holds no memory. (The chunks stay below the size at which the C
// library maps every allocation from the system afresh, which made a single growing buffer that
// was given back when empty cost half the throughput.) Chunks given back wait in a small
// process-wide store for the next queue that needs one: freed to the C library, the memory of a
// busy connection went back to the system and was faulted in again on every cycle.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>

namespace Tovra {

class ByteQueue {
public:
    static constexpr std::size_t CHUNK_SIZE = 64 * 1024;
    // Chunks the store keeps at most for reuse (2 MiB): enough for the queues of a few busy
    // connections at once; what a burst frees beyond that goes back to the C library.
    static constexpr std::size_t SPARE_CHUNKS = 32;
    // How many chunks the store holds now (for tests).
    static std::size_t spareChunks();

    // Contiguous room for length bytes (at most CHUNK_SIZE) at the end; commit() then queues
    // the first n of them.
    char* reserve(std::size_t length)
    {
        if (_chunks.empty() || CHUNK_SIZE - _chunks.back().end < length) _chunks.emplace_back();
        Chunk& chunk = _chunks.back();
        return chunk.data.get() + chunk.end;
    }
    void commit(std::size_t n)
    {
        _chunks.back().end += n;
        _size += n;
    }
    void append(const char* data, std::size_t length)
    {
        while (length > 0) {
            const std::size_t n = std::min(length, CHUNK_SIZE);
            std::memcpy(reserve(n), data, n);
            commit(n);
            data += n;
            length -= n;
        }
    }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

    // One contiguous run of queued bytes.
    struct Piece {
        const char* data;
        std::size_t size;
    };
    static constexpr int MAX_PIECES = 4;

    // Offers up to maxPieces runs of queued bytes at once to send(pieces, count), which returns
    // how many bytes it took (0 or less: none now), until it takes less than offered or all are
    // gone; for a writer that takes several runs in one call (a gathering send: one system call
    // for up to 256 KiB). Returns the bytes still queued. What send throws passes through; the
    // bytes stay queued.
    template <int maxPieces = MAX_PIECES, class SendPieces>
    std::size_t flushPieces(SendPieces send)
    {
        while (_size > 0) {
            Piece pieces[maxPieces]{};
            int count = 0;
            std::size_t offered = 0;
            for (const Chunk& chunk : _chunks) {
                if (count == maxPieces) break;
                if (chunk.end == chunk.begin) continue;
                pieces[count++] = Piece{chunk.data.get() + chunk.begin, chunk.end - chunk.begin};
                offered += chunk.end - chunk.begin;
            }
            const long n = send(static_cast<const Piece*>(pieces), count);
            if (n <= 0) break;
            consume(std::size_t(n));
            if (std::size_t(n) < offered) break;
        }
        if (_size == 0) _chunks.clear();
        return _size;
    }

    // As flushPieces, one run at a time: send(data, length).
    template <class Send>
    std::size_t flush(Send send)
    {
        return flushPieces<1>([&send](const Piece* pieces, int) -> long {
            return send(pieces[0].data, int(std::min<std::size_t>(pieces[0].size, INT_MAX)));
        });
    }

private:
    // Drops n bytes from the front, freeing the chunks they emptied.
    void consume(std::size_t n)
    {
        _size -= n;
        while (n > 0) {
            Chunk& chunk = _chunks.front();
            const std::size_t k = std::min(n, chunk.end - chunk.begin);
            chunk.begin += k;
            n -= k;
            if (chunk.begin == chunk.end) _chunks.pop_front();
        }
    }

    // The process-wide store of spare chunks (ByteQueue.cpp).
    static char* takeChunk();
    static void giveChunk(char* data) noexcept;
    struct ChunkRelease {
        void operator()(char* data) const noexcept { giveChunk(data); }
    };

    struct Chunk {
        std::unique_ptr<char[], ChunkRelease> data{takeChunk()};
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    std::deque<Chunk> _chunks;
    std::size_t _size = 0;
};

} // namespace Tovra

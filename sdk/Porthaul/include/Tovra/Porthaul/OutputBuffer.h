// Bytes on their way to a non-blocking stream socket that could not take them yet: what one side
// of a tunnel received and the other side's peer has not read. The owner bounds it by no longer
// reading the receiving side while full() is true (back-pressure), so a peer that stops reading
// holds no thread and at most about highWater bytes.
//
// Threads: every operation takes the buffer's own lock, so the two handlers of a connection and
// the dispatcher thread (asking full() or pending()) may use it at once. A write never waits.
#pragma once

#include "Tovra/ByteQueue.h"
#include "Tovra/StreamSocket.h"

#include <cstddef>
#include <mutex>

namespace Tovra::Porthaul {

class OutputBuffer {
public:
    explicit OutputBuffer(std::size_t highWater) : _highWater(highWater) {}

    void append(const char* data, std::size_t length);
    // Writes as much as the socket takes now and returns what is still pending. The socket's
    // exceptions pass through (the bytes stay pending).
    std::size_t flushTo(Net::StreamSocket& socket);
    std::size_t pending() const;
    // At or above the high-water mark: stop producing until the socket has taken some.
    bool full() const { return pending() >= _highWater; }
    std::size_t highWater() const { return _highWater; }

private:
    const std::size_t _highWater;
    mutable std::mutex _mutex;
    ByteQueue _bytes;
};

} // namespace Tovra::Porthaul

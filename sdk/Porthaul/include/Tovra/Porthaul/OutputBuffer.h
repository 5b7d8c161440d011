// Bytes on their way to a non-blocking stream socket that could not take them yet: what one side
// of a tunnel received and the other side's peer has not read. The owner bounds it by no longer
// reading the receiving side while full() is true (back-pressure), so a peer that stops reading
// holds no thread and at most about highWater bytes.
//
// Threads: append and flushTo take the buffer's own lock, so the two handlers of a connection may
// use it at once. pending() and full() take none: the dispatcher thread asks them for idle
// sockets between polls, and a handler once per frame, and neither must wait behind a flush that
// is inside a send. What they return may be overtaken at once by another thread, as it always could.
// A write never waits.
#pragma once

#include "Tovra/ByteQueue.h"
#include "Tovra/StreamSocket.h"

#include <atomic>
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
    std::size_t pending() const { return _pending.load(std::memory_order_acquire); }
    // At or above the high-water mark: stop producing until the socket has taken some.
    bool full() const { return pending() >= _highWater; }
    std::size_t highWater() const { return _highWater; }

private:
    const std::size_t _highWater;
    std::mutex _mutex;
    ByteQueue _bytes;
    // _bytes.size() as of the last change, written under the lock.
    std::atomic<std::size_t> _pending{0};
};

} // namespace Tovra::Porthaul

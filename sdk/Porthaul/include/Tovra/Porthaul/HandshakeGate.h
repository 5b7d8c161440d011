// Counts the handshakes in flight so that an owner can shut down only after they have ended:
// the objects a handshake uses (factory, dispatcher, logger) must outlive it.
//
// A handshake calls enter() first and, when it returned true, leave() last. After close() no
// new one enters; close() returns once those in flight have left. All operations are
// thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Tovra::Porthaul {

class HandshakeGate {
public:
    bool enter()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closing) return false;
        ++_inFlight;
        return true;
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (--_inFlight == 0) _done.notify_all();
    }
    void close()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _closing = true;
        _done.wait(lock, [this] { return _inFlight == 0; });
    }
    // True from the start of close(): a handshake that waits in short steps can give up early.
    bool closing() const { return _closing.load(); }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    int _inFlight = 0;
    std::atomic<bool> _closing{false};
};

} // namespace Tovra::Porthaul

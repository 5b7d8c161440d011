// Keeps count of the handshakes in flight of one owner (the forwarder, the relay), so that the
// owner can stop promptly: after close() or abandon() no new handshake starts, and every
// handshake in flight has its abort actions run (shutting its sockets down ends its waits).
//
// A handshake enters through a Guard (enterScoped()) or, for code that cannot hold one,
// enter()/leave(); it registers abort actions with its Guard while it runs. All operations are
// thread-safe. Abort actions run on the thread that calls close() or abandon(), under the gate's
// lock: they must be quick and must not enter the gate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

namespace Tovra::Porthaul {

class HandshakeGate {
public:
    using Abort = std::function<void()>;

    class Guard {
    public:
        // Neither copied nor moved: the gate knows a guard with abort actions by its address.
        Guard(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (_pGate) _pGate->leave(this);
        }
        // False when the gate was closed: the handshake must not start.
        explicit operator bool() const { return _pGate != nullptr; }
        // Runs abort (at once when the gate is closing already) when the owner stops while this
        // handshake is in flight. Returns a ticket for forget().
        int onAbort(Abort abort) { return _pGate ? _pGate->addAbort(this, std::move(abort)) : -1; }
        // The abort action of ticket is no longer needed (what it refers to is going away).
        void forget(int ticket)
        {
            if (_pGate) _pGate->removeAbort(this, ticket);
        }

    private:
        friend class HandshakeGate;
        explicit Guard(HandshakeGate* pGate) : _pGate(pGate) {}

        HandshakeGate* _pGate;
        std::list<std::pair<int, Abort>> _aborts;
    };

    Guard enterScoped()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closing) return Guard(nullptr);
        ++_inFlight;
        return Guard(this);
    }
    bool enter()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closing) return false;
        ++_inFlight;
        return true;
    }
    void leave() { leave(nullptr); }
    // Stops admitting, aborts the handshakes in flight and waits until they have left.
    void close()
    {
        abandon();
        std::unique_lock<std::mutex> lock(_mutex);
        _done.wait(lock, [this] { return _inFlight == 0; });
    }
    // Stops admitting and aborts the handshakes in flight without waiting for them: whatever
    // they use must stay alive by other means (shared ownership) until they leave.
    void abandon()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closing = true;
        for (Guard* pGuard : _guards)
            for (auto& [ticket, abort] : pGuard->_aborts) abort();
    }
    // True from the start of close() or abandon(): a handshake that waits in short steps can
    // give up early.
    bool closing() const { return _closing.load(); }
    int inFlight() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _inFlight;
    }

private:
    void leave(Guard* pGuard)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (pGuard) _guards.remove(pGuard);
        if (--_inFlight == 0) _done.notify_all();
    }
    int addAbort(Guard* pGuard, Abort abort)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closing) {
            abort();
            return -1;
        }
        if (pGuard->_aborts.empty()) _guards.push_back(pGuard);
        pGuard->_aborts.emplace_back(++_nextTicket, std::move(abort));
        return _nextTicket;
    }
    void removeAbort(Guard* pGuard, int ticket)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        pGuard->_aborts.remove_if([ticket](const auto& entry) { return entry.first == ticket; });
    }

    mutable std::mutex _mutex;
    std::condition_variable _done;
    int _inFlight = 0;
    int _nextTicket = 0;
    std::list<Guard*> _guards;
    std::atomic<bool> _closing{false};
};

} // namespace Tovra::Porthaul

// A scripted peer for tests: listens on 127.0.0.1 (or ::1), port 0, and runs a script on its
// own thread for each connection it accepts, up to a count. Every wait has a deadline, so a
// test whose client never connects fails instead of hanging or passing without its peer.
#pragma once

#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tovra::Net::Testing {

// Checks the condition every interval until it holds (true) or the deadline passed (false):
// for states the test can only observe, such as another process's port or a server's counters.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10),
                      std::chrono::milliseconds interval = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// A port on 127.0.0.1 that refuses connections for as long as this object lives: bound, never
// listening. A port merely closed again could be taken by another program (or another test)
// before the test connects to it.
class RefusingPort {
public:
    RefusingPort() { _socket.bind(SocketAddress("127.0.0.1", 0)); }
    std::uint16_t port() const { return _socket.address().port(); }

private:
    ServerSocket _socket;
};

class LoopbackServer {
public:
    using Script = std::function<void(StreamSocket&)>;

    // connections: how many connections the test expects; stop() reports in failure() when
    // fewer arrived within the deadline.
    explicit LoopbackServer(Script script, int connections = 1, const std::string& host = "127.0.0.1")
        : _server(SocketAddress(host, 0)), _script(std::move(script)), _connections(connections)
    {
        _thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() { stop(); }

    std::uint16_t port() const { return _server.address().port(); }
    SocketAddress address() const { return _server.address(); }

    // Waits (at most deadline) until the expected connections were accepted, then for the
    // running scripts (each bounded by its own socket timeouts). A zero deadline is for tests
    // where the count is an upper bound that they check themselves: it neither waits nor
    // records a missing connection.
    void stop(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        if (deadline.count() > 0 && !_stopped) {
            std::unique_lock<std::mutex> lock(_mutex);
            _cond.wait_for(lock, deadline, [this] { return _accepted >= _connections; });
            if (_accepted < _connections)
                fail("only " + std::to_string(_accepted) + " of " + std::to_string(_connections) +
                     " expected connections arrived");
        }
        _stopped = true;
        if (_thread.joinable()) _thread.join();
        for (auto& t : _workers) if (t.joinable()) t.join();
        _workers.clear();
    }
    // Whatever a script threw, as display text, or a missing connection (empty when all went well).
    std::string failure() const
    {
        std::lock_guard<std::mutex> lock(_failMutex);
        return _failure;
    }

private:
    void serve()
    {
        while (!_stopped && accepted() < _connections) {
            if (!_server.poll(Timespan(50000), Socket::SELECT_READ)) continue;
            StreamSocket s = _server.acceptConnection();
            s.setReceiveTimeout(Timespan(10, 0));
            s.setSendTimeout(Timespan(10, 0));
            _workers.emplace_back([this, s]() mutable {
                try { _script(s); } catch (const Exception& e) { fail(e.displayText()); }
                catch (...) { fail("unknown exception"); }
            });
            std::lock_guard<std::mutex> lock(_mutex);
            ++_accepted;
            _cond.notify_all();
        }
    }
    int accepted() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _accepted;
    }
    void fail(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(_failMutex);
        if (_failure.empty()) _failure = text;
    }

    ServerSocket _server;
    Script _script;
    int _connections;
    std::atomic<bool> _stopped{false};
    mutable std::mutex _mutex;
    std::condition_variable _cond;
    int _accepted = 0;
    mutable std::mutex _failMutex;
    std::string _failure; // the first failure
    std::thread _thread;
    std::vector<std::thread> _workers;
};

} // namespace Tovra::Net::Testing

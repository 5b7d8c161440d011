// A scripted peer for tests: listens on 127.0.0.1 (or ::1), port 0, and runs a script on its
// own thread for each connection it accepts, up to a count. Every wait has a deadline, so a
// test whose client never connects fails instead of hanging.
#pragma once

#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Tovra::Net::Testing {

class LoopbackServer {
public:
    using Script = std::function<void(StreamSocket&)>;

    explicit LoopbackServer(Script script, int connections = 1, const std::string& host = "127.0.0.1")
        : _server(SocketAddress(host, 0)), _script(std::move(script)), _connections(connections)
    {
        _thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer() { stop(); }

    std::uint16_t port() const { return _server.address().port(); }
    SocketAddress address() const { return _server.address(); }
    // Stops accepting and waits for running scripts (each bounded by its own socket timeouts).
    void stop()
    {
        _stopped = true;
        if (_thread.joinable()) _thread.join();
        for (auto& t : _workers) if (t.joinable()) t.join();
        _workers.clear();
    }
    // Whatever a script threw, as display text (empty when nothing failed).
    std::string failure() const { return _failure; }

private:
    void serve()
    {
        for (int accepted = 0; accepted < _connections && !_stopped;) {
            if (!_server.poll(Timespan(50000), Socket::SELECT_READ)) continue;
            StreamSocket s = _server.acceptConnection();
            ++accepted;
            s.setReceiveTimeout(Timespan(10, 0));
            s.setSendTimeout(Timespan(10, 0));
            _workers.emplace_back([this, s]() mutable {
                try { _script(s); } catch (const Exception& e) { _failure = e.displayText(); }
                catch (...) { _failure = "unknown exception"; }
            });
        }
    }

    ServerSocket _server;
    Script _script;
    int _connections;
    std::atomic<bool> _stopped{false};
    std::thread _thread;
    std::vector<std::thread> _workers;
    std::string _failure;
};

} // namespace Tovra::Net::Testing

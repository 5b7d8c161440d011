// A multithreaded TCP server: an acceptor thread of its own takes connections from a listening
// socket and hands them to a TCPServerDispatcher, which runs a connection object (made by the
// factory) for each on a thread of a thread pool.
//
// The acceptor thread is named "TCPServer: " and the listening address. It polls the socket
// every 250 ms, so stop() returns within about one poll interval. Accepted connections get
// Nagle's algorithm switched off. Exceptions on the acceptor thread go to the process-wide
// ErrorHandler and never end it; after a failed poll or accept (such as when the process has
// no descriptor left) the loop pauses 50 ms before it tries again.
//
// start(), stop() and the destructor are for the owning thread; the accessors may be called
// from any thread.
#pragma once

#include "Tovra/Runnable.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/TCPServerConnectionFactory.h"
#include "Tovra/TCPServerDispatcher.h"
#include "Tovra/TCPServerParams.h"
#include "Tovra/Thread.h"
#include "Tovra/ThreadPool.h"

#include <atomic>
#include <cstdint>

namespace Tovra::Net {

class TCPServer : public Runnable {
public:
    // Serves on the process-wide default pool. When the parameters ask for more threads than
    // the pool's capacity, the pool's capacity is raised by the difference (for good).
    // The socket must be listening; the server shares it. Requires a factory
    // (assertion "pFactory").
    TCPServer(TCPServerConnectionFactory::Ptr pFactory, const ServerSocket& socket,
              TCPServerParams::Ptr pParams = {});
    // The same on the given pool, which must outlive the server and its connections.
    TCPServer(TCPServerConnectionFactory::Ptr pFactory, ThreadPool& threadPool, const ServerSocket& socket,
              TCPServerParams::Ptr pParams = {});
    // Stops the server if it runs. Connections being served are not waited for.
    ~TCPServer() override;
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;

    // Starts accepting; asserts "_stopped" when already running.
    void start();
    // Ends accepting (waiting for the acceptor thread, at most about one poll interval) and
    // stops the dispatcher, which closes the connections still queued. Does nothing when
    // not running. Connections being served run on until their run() returns. A stopped
    // server is finished: its dispatcher serves no queue any more, so it is not restarted.
    void stop();

    const TCPServerParams& params() const { return _pDispatcher->params(); }
    const ServerSocket& socket() const { return _socket; }
    std::uint16_t port() const { return _socket.address().port(); }

    int currentThreads() const { return _pDispatcher->currentThreads(); }
    int maxThreads() const { return _pDispatcher->maxThreads(); }
    int totalConnections() const { return _pDispatcher->totalConnections(); }
    int currentConnections() const { return _pDispatcher->currentConnections(); }
    int maxConcurrentConnections() const { return _pDispatcher->maxConcurrentConnections(); }
    int queuedConnections() const { return _pDispatcher->queuedConnections(); }
    int refusedConnections() const { return _pDispatcher->refusedConnections(); }

protected:
    // The acceptor loop.
    void run() override;

private:
    void acceptOne();

    ServerSocket _socket;
    TCPServerDispatcher::Ptr _pDispatcher;
    std::atomic<bool> _stopped{true};
    // Last, so that it is joined before the members the acceptor loop uses go away.
    Thread _thread;
};

} // namespace Tovra::Net

// Hands accepted connections to connection objects running on pool threads.
//
// enqueue() is called by the server's acceptor thread; it queues the connection and, when no
// dispatcher thread is waiting and fewer than the maximum threads run, starts run() on a pool
// thread named "TCPServerConnection". run() serves the queue until the dispatcher is stopped
// or, when another thread also serves it, until the queue is empty; the last thread stays and
// waits for more, one idle time at a time. A full queue refuses new connections by closing
// them. Every operation is thread-safe.
//
// Lifetime: each pool thread running run() holds a reference to the dispatcher, so releasing
// the last outside reference while connections are served is safe. The pool must outlive
// the dispatcher's threads; the factory is shared and kept alive by the dispatcher.
#pragma once

#include "Tovra/Mutex.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/RefCountedObject.h"
#include "Tovra/Runnable.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/TCPServerConnectionFactory.h"
#include "Tovra/TCPServerParams.h"
#include "Tovra/ThreadPool.h"

namespace Tovra::Net {

class TCPServerDispatcher : public Runnable, public RefCountedObject {
public:
    using Ptr = AutoPtr<TCPServerDispatcher>;

    // Requires a factory (assertion "pFactory"). Without parameters the defaults are used;
    // a maximum thread count of 0 in the parameters is replaced by the pool's capacity.
    TCPServerDispatcher(TCPServerConnectionFactory::Ptr pFactory, ThreadPool& threadPool,
                        TCPServerParams::Ptr pParams = {});

    // The pool threads' work; started only by enqueue(), whose reference it releases on
    // leaving. Never call it directly.
    void run() override;

    // Queues an accepted connection, or closes it and counts it as refused when the queue
    // is full. A thread that cannot be had from the pool is not an error: the connection
    // waits for a running thread.
    void enqueue(const StreamSocket& socket);

    // Discards (closes) every queued connection and wakes a waiting thread so it leaves.
    // Connections being served run on until their run() returns.
    void stop();

    int currentThreads() const;
    int maxThreads() const;
    int totalConnections() const;
    int currentConnections() const;
    int maxConcurrentConnections() const;
    int queuedConnections() const;
    int refusedConnections() const;

    const TCPServerParams& params() const { return *_pParams; }

protected:
    ~TCPServerDispatcher() override;

private:
    void serve(const StreamSocket& socket);
    void dequeued();
    void beginConnection();
    void endConnection();
    bool leaveAfterWait();

    TCPServerParams::Ptr _pParams;
    TCPServerConnectionFactory::Ptr _pFactory;
    ThreadPool& _threadPool;
    NotificationQueue _queue;
    int _currentThreads = 0;
    // Connections in the queue; the queue's own size also counts the stop notice, which
    // may stay there for good when no thread was waiting.
    int _queuedConnections = 0;
    int _totalConnections = 0;
    int _currentConnections = 0;
    int _maxConcurrentConnections = 0;
    int _refusedConnections = 0;
    bool _stopped = false;
    mutable FastMutex _mutex;
};

} // namespace Tovra::Net

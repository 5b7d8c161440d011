// Finishes the relay's handshakes whose request heads are complete (check, device connection,
// answer, tunnel start) on a fixed number of threads of the relay's pool. The heads wait in a
// queue; no client can hold one of these threads by staying silent, since its head was read
// before it got here. Private to the relay.
//
// Threads: submit() from any thread, never blocks. stop() and the destructor from the owner.
#pragma once

#include "RelayContext.h"
#include "RelayHandshakeReader.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/Runnable.h"
#include "Tovra/ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace PorthaulTool {

class HandshakeWorkers : private Tovra::Runnable {
public:
    // Starts threads workers on pool, which must outlive this object; the pool's exception
    // passes through when it cannot give them all (those started are stopped first).
    HandshakeWorkers(RelayContext::Ptr pContext, Tovra::ThreadPool& pool, int threads);
    ~HandshakeWorkers() override;
    HandshakeWorkers(const HandshakeWorkers&) = delete;
    HandshakeWorkers& operator=(const HandshakeWorkers&) = delete;

    // Queues the rest of a handshake; after stop() the connection is closed at once.
    void submit(RequestHead&& head);
    // Closes the connections still queued and returns once every worker has left. A worker in
    // the middle of a handshake leaves early only when the relay's gate is closing, so close
    // the gate first for a prompt stop. A second call does nothing.
    void stop();

private:
    void run() override;

    RelayContext::Ptr _pContext;
    Tovra::NotificationQueue _queue;
    std::atomic<bool> _stopping{false};
    std::mutex _mutex;
    std::condition_variable _left;
    int _running = 0;
};

} // namespace PorthaulTool

#include "RelayHandshakeWorkers.h"

#include "RelayHandshake.h"
#include "Tovra/Exception.h"

namespace PorthaulTool {

namespace {

// How long an idle worker waits before it looks at the stop flag again; stop() also wakes
// every waiting worker, so this only covers a worker between its check and its wait.
constexpr long IDLE_WAIT_MS = 100;

class HeadNotification : public Tovra::Notification {
public:
    explicit HeadNotification(RequestHead&& head) : head(std::move(head)) {}

    RequestHead head;

protected:
    ~HeadNotification() override = default;
};

} // namespace

HandshakeWorkers::HandshakeWorkers(RelayContext::Ptr pContext, Tovra::ThreadPool& pool, int threads)
    : _pContext(std::move(pContext))
{
    for (int i = 0; i < threads; ++i) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_running;
        }
        try {
            pool.start(*this, "RelayHandshake");
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                --_running;
            }
            stop();
            throw;
        }
    }
}

HandshakeWorkers::~HandshakeWorkers()
{
    stop();
}

void HandshakeWorkers::submit(RequestHead&& head)
{
    if (_stopping) {
        head.socket.close();
        return;
    }
    _queue.enqueueNotification(new HeadNotification(std::move(head)));
}

void HandshakeWorkers::stop()
{
    if (_stopping.exchange(true)) return;
    std::unique_lock<std::mutex> lock(_mutex);
    while (_running > 0) {
        _queue.wakeUpAll();
        _left.wait_for(lock, std::chrono::milliseconds(IDLE_WAIT_MS));
    }
    lock.unlock();
    // What is still queued holds the last references to its sockets: dropping them closes
    // the connections.
    _queue.clear();
}

void HandshakeWorkers::run()
{
    while (!_stopping) {
        Tovra::Notification::Ptr pNotification(_queue.waitDequeueNotification(IDLE_WAIT_MS));
        auto* pHead = dynamic_cast<HeadNotification*>(pNotification.get());
        if (!pHead || _stopping) continue;
        // run() never throws; the handshake owns the connection from here on.
        RelayHandshake(std::move(pHead->head), _pContext).run();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (--_running == 0) _left.notify_all();
}

} // namespace PorthaulTool

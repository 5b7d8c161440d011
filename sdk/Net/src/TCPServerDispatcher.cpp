#include "Tovra/TCPServerDispatcher.h"

#include "Tovra/ErrorHandler.h"
#include "Tovra/TCPConnectionNotification.h"

#include <memory>

namespace Tovra::Net {

namespace {

// Wakes the waiting thread on stop; it carries nothing.
class StopNotification : public Notification {
public:
    std::string name() const override { return "StopNotification"; }

protected:
    ~StopNotification() override = default;
};

TCPServerParams::Ptr paramsOrDefault(TCPServerParams::Ptr pParams)
{
    return pParams ? pParams : TCPServerParams::Ptr(new TCPServerParams);
}

} // namespace

TCPServerDispatcher::TCPServerDispatcher(TCPServerConnectionFactory::Ptr pFactory, ThreadPool& threadPool,
                                         TCPServerParams::Ptr pParams)
    : _pParams(paramsOrDefault(std::move(pParams))), _pFactory(pFactory), _threadPool(threadPool)
{
    tovra_assert(pFactory);
    if (_pParams->getMaxThreads() == 0) _pParams->setMaxThreads(_threadPool.capacity());
}

TCPServerDispatcher::~TCPServerDispatcher() = default;

void TCPServerDispatcher::run()
{
    // Takes over the reference enqueue() took for this thread; dropping it may delete the
    // dispatcher, so nothing touches a member after the loop.
    AutoPtr<TCPServerDispatcher> self(this);
    const long idleMilliseconds = long(_pParams->getThreadIdleTime().totalMilliseconds());
    do {
        Notification::Ptr pNf(_queue.waitDequeueNotification(idleMilliseconds));
        auto* pConnectionNf = dynamic_cast<TCPConnectionNotification*>(pNf.get());
        if (pConnectionNf) {
            // The queue's copy of the socket goes first, so the connection object alone
            // decides when the connection closes.
            const StreamSocket socket = pConnectionNf->socket();
            pNf.reset();
            dequeued();
            serve(socket);
        }
    } while (!leaveAfterWait());
}

void TCPServerDispatcher::serve(const StreamSocket& socket)
{
    try {
        std::unique_ptr<TCPServerConnection> pConnection(_pFactory->createConnection(socket));
        tovra_assert(pConnection.get());
        beginConnection();
        pConnection->start();
        endConnection();
    } catch (...) {
        ErrorHandler::handleCurrent();
    }
}

bool TCPServerDispatcher::leaveAfterWait()
{
    ScopedLock<FastMutex> lock(_mutex);
    if (_stopped || (_currentThreads > 1 && _queue.empty())) {
        --_currentThreads;
        return true;
    }
    return false;
}

void TCPServerDispatcher::dequeued()
{
    ScopedLock<FastMutex> lock(_mutex);
    --_queuedConnections;
}

void TCPServerDispatcher::beginConnection()
{
    ScopedLock<FastMutex> lock(_mutex);
    ++_totalConnections;
    ++_currentConnections;
    if (_currentConnections > _maxConcurrentConnections) _maxConcurrentConnections = _currentConnections;
}

void TCPServerDispatcher::endConnection()
{
    ScopedLock<FastMutex> lock(_mutex);
    --_currentConnections;
}

void TCPServerDispatcher::enqueue(const StreamSocket& socket)
{
    ScopedLock<FastMutex> lock(_mutex);
    if (_queuedConnections >= _pParams->getMaxQueued()) {
        ++_refusedConnections;
        StreamSocket(socket).close();
        return;
    }
    _queue.enqueueNotification(new TCPConnectionNotification(socket));
    ++_queuedConnections;
    if (_queue.hasIdleThreads() || _currentThreads >= _pParams->getMaxThreads()) return;
    duplicate(); // released by run(), or below when no thread starts it
    try {
        _threadPool.start(_pParams->getThreadPriority(), *this, "TCPServerConnection");
        ++_currentThreads;
    } catch (...) {
        // Pool exhausted, or the system refused a new thread (std::system_error): the
        // connection stays queued for a thread already serving, and the reference taken for
        // the thread that did not start must not keep the dispatcher alive for good.
        release();
    }
}

void TCPServerDispatcher::stop()
{
    ScopedLock<FastMutex> lock(_mutex);
    _stopped = true;
    while (Notification::Ptr pNf = _queue.dequeueNotification()) {
        if (auto* pConnectionNf = dynamic_cast<TCPConnectionNotification*>(pNf.get())) {
            pConnectionNf->close();
            --_queuedConnections;
        }
    }
    _queue.enqueueNotification(new StopNotification);
}

int TCPServerDispatcher::currentThreads() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _currentThreads;
}

int TCPServerDispatcher::maxThreads() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _pParams->getMaxThreads();
}

int TCPServerDispatcher::totalConnections() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _totalConnections;
}

int TCPServerDispatcher::currentConnections() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _currentConnections;
}

int TCPServerDispatcher::maxConcurrentConnections() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _maxConcurrentConnections;
}

int TCPServerDispatcher::queuedConnections() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _queuedConnections;
}

int TCPServerDispatcher::refusedConnections() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _refusedConnections;
}

} // namespace Tovra::Net

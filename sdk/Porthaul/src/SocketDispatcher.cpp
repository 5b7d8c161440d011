#include "Tovra/Porthaul/SocketDispatcher.h"

#include "Tovra/Event.h"
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/SocketDefs.h"

namespace Tovra::Porthaul {

using Net::Socket;
using Net::StreamSocket;

namespace {

// How long addSocket and removeSocket wait for the dispatcher thread.
constexpr long TASK_WAIT_MS = 30000;
// They wait in slices of this length, so a caller notices a dispatcher that stopped meanwhile
// (its task will never run) instead of waiting the whole time.
constexpr long TASK_WAIT_SLICE_MS = 100;
constexpr long EMPTY_MAP_WAIT_MS = 1000;
constexpr long WORKER_WAIT_MS = 2500;

void shutdownQuietly(StreamSocket socket)
{
    try {
        socket.shutdown();
    } catch (Exception&) {
        // Not connected any more: nothing to cut.
    }
}

bool isOpen(const StreamSocket& socket)
{
    return socket.impl()->sockfd() != Net::INVALID_SOCKET_HANDLE;
}

} // namespace

// A unit of work for the dispatcher thread or a worker. The done event is signalled when
// execute returns, also when it throws, so a waiting caller never misses the end.
class TaskNotification : public Notification {
public:
    using Ptr = AutoPtr<TaskNotification>;

    explicit TaskNotification(SocketDispatcher& dispatcher) : _dispatcher(dispatcher) {}

    virtual void execute() = 0;

    void run()
    {
        try {
            execute();
        } catch (...) {
            _done.set();
            throw;
        }
        _done.set();
    }
    bool waitDone(long milliseconds) { return _done.tryWait(milliseconds); }

protected:
    SocketDispatcher& _dispatcher;

private:
    Event _done{Event::EVENT_AUTORESET};
};

class AddSocketNotification : public TaskNotification {
public:
    AddSocketNotification(SocketDispatcher& dispatcher, const StreamSocket& socket,
                          SocketDispatcher::SocketHandler::Ptr pHandler, const Timespan& timeout)
        : TaskNotification(dispatcher), _socket(socket), _pHandler(std::move(pHandler)), _timeout(timeout)
    {
    }
    void execute() override { _dispatcher.registerSocket(_socket, _pHandler, _timeout); }

private:
    StreamSocket _socket;
    SocketDispatcher::SocketHandler::Ptr _pHandler;
    Timespan _timeout;
};

class RemoveSocketNotification : public TaskNotification {
public:
    RemoveSocketNotification(SocketDispatcher& dispatcher, const StreamSocket& socket)
        : TaskNotification(dispatcher), _socket(socket)
    {
    }
    void execute() override { _dispatcher.unregisterSocket(_socket); }

private:
    StreamSocket _socket;
};

// The worker tasks carry the socket and its record, so that a worker can finish its work on a
// socket that was removed meanwhile.
class SocketTaskNotification : public TaskNotification {
public:
    SocketTaskNotification(SocketDispatcher& dispatcher, const StreamSocket& socket, SocketDispatcher::SocketInfo::Ptr pInfo)
        : TaskNotification(dispatcher), _socket(socket), _pInfo(std::move(pInfo))
    {
    }

protected:
    StreamSocket _socket;
    SocketDispatcher::SocketInfo::Ptr _pInfo;
};

class ReadableNotification : public SocketTaskNotification {
public:
    using SocketTaskNotification::SocketTaskNotification;
    void execute() override { _dispatcher.dispatchReadable(_socket, *_pInfo); }
};

class ExceptionNotification : public SocketTaskNotification {
public:
    using SocketTaskNotification::SocketTaskNotification;
    void execute() override { _dispatcher.dispatchException(_socket, *_pInfo); }
};

class TimeoutNotification : public SocketTaskNotification {
public:
    using SocketTaskNotification::SocketTaskNotification;
    void execute() override { _dispatcher.dispatchTimeout(_socket, *_pInfo); }
};

SocketDispatcher::SocketInfo::SocketInfo(SocketHandler::Ptr pHandler, const Timespan& timeout)
    : handler(std::move(pHandler)), timeout(timeout)
{
}

SocketDispatcher::SocketDispatcher(int threadCount, const Timespan& timeout, int maxReadsPerWorker)
    : _timeout(timeout), _maxReadsPerWorker(maxReadsPerWorker), _logger(Logger::get("Porthaul.SocketDispatcher"))
{
    Net::ServerSocket listener(Net::SocketAddress("127.0.0.1", 0), 1);
    _wakeSender.connect(listener.address());
    _wakeSender.setNoDelay(true);
    _wakeReceiver = listener.acceptConnection();
    _pollSet.add(_wakeReceiver, Socket::SELECT_READ);
    for (int i = 0; i < threadCount; ++i) {
        auto pThread = std::make_shared<Thread>();
        pThread->start([this] { runWorker(); });
        _workers.push_back(std::move(pThread));
    }
    _thread.start([this] { runMain(); });
}

SocketDispatcher::~SocketDispatcher()
{
    stop();
}

void SocketDispatcher::addSocket(const StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout)
{
    submit(new AddSocketNotification(*this, socket, std::move(pHandler), timeout), false);
}

void SocketDispatcher::removeSocket(const StreamSocket& socket)
{
    submit(new RemoveSocketNotification(*this, socket), true);
}

void SocketDispatcher::submit(Notification::Ptr pTask, bool removal)
{
    auto* pTaskNotification = static_cast<TaskNotification*>(pTask.get());
    _mainQueue.enqueueNotification(pTask);
    wakeUp();
    for (long waited = 0; waited < TASK_WAIT_MS; waited += TASK_WAIT_SLICE_MS) {
        if (pTaskNotification->waitDone(TASK_WAIT_SLICE_MS)) return;
        if (isStopped()) {
            // A stopped dispatcher has forgotten every socket: removing is done; adding never will be.
            if (removal) return;
            break;
        }
    }
    throw TimeoutException();
}

void SocketDispatcher::stop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopped) return;
        _stopped = true;
    }
    // A thread may be between its check of the flag and its wait when the first wake-up comes:
    // keep waking until each has ended.
    while (!_thread.tryJoin(10)) {
        _mainQueue.wakeUpAll();
        wakeUp();
    }
    // A worker may be blocked inside a frame that a server never finishes; it would hold the
    // stop up for its whole receive time-out. The connections end here anyway, so cut them.
    for (auto& entry : _socketMap) shutdownQuietly(entry.first);
    for (auto& pWorker : _workers) {
        if (pWorker.get() == Thread::current()) continue;
        while (!pWorker->tryJoin(10)) _workerQueue.wakeUpAll();
    }
    _socketMap.clear();
    _socketCount = 0;
    _pollSet.clear();
    // Queued tasks hold handlers, and handlers hold the dispatcher: release them now, or the
    // dispatcher could never be destroyed.
    _mainQueue.clear();
    _workerQueue.clear();
}

bool SocketDispatcher::isStopped()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _stopped;
}

void SocketDispatcher::wakeUp()
{
    if (_wakePending.exchange(true)) return;
    try {
        const char byte = 1;
        _wakeSender.sendBytes(&byte, 1);
    } catch (Exception& exc) {
        _wakePending = false;
        _logger.error("Cannot wake up the socket dispatcher: ", exc.displayText());
    }
}

void SocketDispatcher::drainWakeUp()
{
    // Read first, then clear the flag. Cleared first, a wake-up in between would send a byte
    // that this loop swallows, leaving the flag set with nothing to read: every later wake-up
    // would then be skipped for good. A wake-up that finds the flag still set needs no byte:
    // what it announces (a socket given back, a task queued) happened before the flag is
    // cleared, and the rest of this pass and the next one see it.
    char bytes[64];
    while (_wakeReceiver.available() > 0) _wakeReceiver.receiveBytes(bytes, int(sizeof bytes));
    _wakePending = false;
}

void SocketDispatcher::runMain()
{
    Timespan currentTimeout = _timeout;
    while (!isStopped()) {
        try {
            mainPass(currentTimeout);
        } catch (Net::NetException& exc) {
            if (exc.code() == Net::SOCKET_NOT_CONNECTED_CODE)
                _logger.debug("A socket is no longer connected.");
            else
                _logger.error("Network exception in socket dispatcher: ", exc.displayText());
        } catch (Exception& exc) {
            _logger.error("Exception in socket dispatcher: ", exc.displayText());
        } catch (std::exception& exc) {
            _logger.error("Exception in socket dispatcher: ", exc.what());
        }
    }
}

void SocketDispatcher::mainPass(Timespan& currentTimeout)
{
    ageAndRearm();
    const Net::SocketPollSet::SocketModeMap result = _pollSet.poll(currentTimeout);
    if (result.empty()) {
        const Timespan::TimeDiff base = _timeout.totalMicroseconds();
        if (currentTimeout.totalMicroseconds() < 4 * base) currentTimeout = currentTimeout + Timespan(base / 2);
    } else {
        currentTimeout = _timeout;
    }
    dispatchPolled(result);
    drainMainQueue();
}

void SocketDispatcher::ageAndRearm()
{
    // One clock reading for the pass: with hundreds of idle sockets this loop runs up to 50
    // times a second.
    const Timestamp now;
    for (auto& [socket, pInfo] : _socketMap) {
        SocketInfo& info = *pInfo;
        if (info.ready && info.timeout != 0 && now - info.activity > info.timeout.totalMicroseconds()) {
            info.ready = false;
            info.activity = now;
            _workerQueue.enqueueNotification(new TimeoutNotification(*this, socket, pInfo));
        }
        if (info.ready) {
            if (!info.polling) {
                info.polling = true;
                // add, not update: a socket handed to a worker at registration may come back
                // before its entry was ever polled, and update leaves such an entry alone.
                _pollSet.add(socket, Socket::SELECT_READ | Socket::SELECT_ERROR);
            }
        } else {
            if (info.polling) {
                info.polling = false;
                _pollSet.update(socket, 0);
            }
            // A socket held by a worker does not age.
            info.activity = now;
        }
    }
}

void SocketDispatcher::dispatchPolled(const Net::SocketPollSet::SocketModeMap& result)
{
    for (const auto& [socket, mode] : result) {
        if (socket == _wakeReceiver) {
            drainWakeUp();
            continue;
        }
        const auto it = _socketMap.find(StreamSocket(socket));
        if (it == _socketMap.end() || !it->second->ready) continue;
        SocketInfo& info = *it->second;
        info.ready = false;
        info.activity.update();
        if (mode & Socket::SELECT_READ)
            _workerQueue.enqueueNotification(new ReadableNotification(*this, it->first, it->second));
        if (mode & Socket::SELECT_ERROR)
            _workerQueue.enqueueNotification(new ExceptionNotification(*this, it->first, it->second));
    }
}

void SocketDispatcher::drainMainQueue()
{
    for (;;) {
        Notification* pRaw = _socketMap.empty() ? _mainQueue.waitDequeueNotification(EMPTY_MAP_WAIT_MS)
                                                : _mainQueue.dequeueNotification();
        if (!pRaw) return;
        Notification::Ptr pNotification(pRaw);
        if (auto* pTask = dynamic_cast<TaskNotification*>(pRaw)) pTask->run();
    }
}

void SocketDispatcher::runWorker()
{
    while (!isStopped()) {
        Notification* pRaw = _workerQueue.waitDequeueNotification(WORKER_WAIT_MS);
        if (!pRaw) continue;
        Notification::Ptr pNotification(pRaw);
        runTask(pRaw);
    }
}

void SocketDispatcher::runTask(Notification* pNotification)
{
    auto* pTask = dynamic_cast<TaskNotification*>(pNotification);
    if (!pTask) return;
    try {
        pTask->run();
    } catch (Exception& exc) {
        _logger.error("Exception in worker thread: ", exc.displayText());
    } catch (std::exception& exc) {
        _logger.error("Exception in worker thread: ", exc.what());
    }
}

void SocketDispatcher::release(SocketInfo& info, bool ready)
{
    info.ready = ready;
    if (ready) wakeUp();
}

void SocketDispatcher::callHandler(const std::function<void()>& call)
{
    try {
        call();
    } catch (Exception& exc) {
        _logger.error(exc.displayText());
    } catch (std::exception& exc) {
        _logger.error(exc.what());
    }
}

void SocketDispatcher::dispatchReadable(StreamSocket& socket, SocketInfo& info)
{
    callHandler([&] {
        bool wantsMore = false;
        for (int reads = 0;;) {
            if (isOpen(socket)) wantsMore = info.handler->readable(*this, socket);
            // A handler that tore its connection down may leave bytes unread (the rest of an
            // oversized frame): they must not be handed to it again as if they were new data.
            if (!isOpen(socket) || info.removed) break;
            // Data already buffered (a WebSocket's read-ahead, later TLS) is invisible to poll.
            if (socket.available() > 0) continue;
            if (!wantsMore || reads >= _maxReadsPerWorker) break;
            ++reads;
            if (!socket.poll(_timeout, Socket::SELECT_READ)) break;
        }
    });
    release(info, isOpen(socket));
}

void SocketDispatcher::dispatchException(StreamSocket& socket, SocketInfo& info)
{
    callHandler([&] { info.handler->exception(*this, socket); });
    // The socket stays held: an error condition does not go away, and reporting it again and
    // again would only spin until the handler's removal arrives.
}

void SocketDispatcher::dispatchTimeout(StreamSocket& socket, SocketInfo& info)
{
    callHandler([&] { info.handler->timeout(*this, socket); });
    release(info, isOpen(socket));
}

void SocketDispatcher::registerSocket(const StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout)
{
    SocketInfo::Ptr pInfo(new SocketInfo(std::move(pHandler), timeout));
    _socketMap[socket] = pInfo;
    _socketCount = int(_socketMap.size());
    // Bytes that came in before registration may sit in a buffer of the socket (the frames a
    // server sent together with its upgrade answer), where poll would never report them: hand
    // the socket to a worker at once. It is then held, so its poll entry starts out asking for
    // nothing (a just-added entry cannot be changed before it has been polled once).
    StreamSocket copy(socket);
    if (copy.available() > 0) {
        pInfo->ready = false;
        pInfo->polling = false;
        _pollSet.add(socket, 0);
        _workerQueue.enqueueNotification(new ReadableNotification(*this, socket, pInfo));
    } else {
        _pollSet.add(socket, Socket::SELECT_READ | Socket::SELECT_ERROR);
    }
}

void SocketDispatcher::unregisterSocket(const StreamSocket& socket)
{
    const auto it = _socketMap.find(socket);
    if (it != _socketMap.end()) {
        it->second->removed = true;
        _socketMap.erase(it);
    }
    _socketCount = int(_socketMap.size());
    try {
        _pollSet.remove(socket);
    } catch (IOException&) {
        // The socket may already be closed; it is gone from the set either way.
    }
}

} // namespace Tovra::Porthaul

#include "Tovra/Porthaul/SocketDispatcher.h"

#include "Tovra/Event.h"
#include "Tovra/Exception.h"
#include "Tovra/Logger.h"
#include "Tovra/NetException.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/SocketDefs.h"
#include "Tovra/SocketPollSet.h"
#include "Tovra/Thread.h"
#include "Tovra/Timestamp.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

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
// The longest a worker keeps one busy socket before giving it back.
constexpr Timespan::TimeDiff TURN_BUDGET = 50 * Timespan::MILLISECONDS;
// How long the wake-up pair waits for its own connection, and how many strangers it turns away.
constexpr Timespan::TimeDiff WAKE_ACCEPT_WAIT = 5 * Timespan::SECONDS;
constexpr int WAKE_ACCEPT_TRIES = 8;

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

// The dispatcher's record of one registered socket. Travels with every event, so a worker can
// finish with a socket that was removed meanwhile.
struct SocketInfo : public RefCountedObject {
    using Ptr = AutoPtr<SocketInfo>;

    SocketInfo(SocketDispatcher::SocketHandler::Ptr pHandler, const Timespan& timeout)
        : handler(std::move(pHandler)), timeout(timeout)
    {
    }

    SocketDispatcher::SocketHandler::Ptr handler;
    Timespan timeout;
    // Written by the dispatcher thread only.
    Timestamp activity;
    // Cleared by the dispatcher thread when it queues an event, set by the worker that gives
    // the socket back.
    std::atomic<bool> ready{true};
    // The mode of the socket's poll entry; -1 while it has none. Dispatcher thread only.
    int mode = -1;
    // Whether mode holds the handler's answer since the socket was last registered or given
    // back. Dispatcher thread only.
    bool asked = false;
    // Set by the dispatcher thread when the socket is unregistered; a worker then stops
    // handling it even if work remains.
    std::atomic<bool> removed{false};

protected:
    ~SocketInfo() override = default;
};

// A unit of work for the dispatcher thread or a worker. The done event is signalled when
// execute returns, also when it throws, so a waiting caller never misses the end.
class TaskNotification : public Notification {
public:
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

private:
    Event _done{Event::EVENT_AUTORESET};
};

} // namespace

void SocketDispatcher::SocketHandler::writable(SocketDispatcher&, StreamSocket&)
{
}

Interest SocketDispatcher::SocketHandler::interest() const
{
    return Interest::Read;
}

namespace {

// The poll modes an interest asks for: none for Pending, which needs no poll.
int pollModeOf(Interest interest)
{
    if (includes(interest, Interest::Pending)) return 0;
    int mode = 0;
    if (includes(interest, Interest::Read)) mode |= Socket::SELECT_READ;
    if (includes(interest, Interest::Write)) mode |= Socket::SELECT_WRITE;
    // An error condition is reported to every socket that waits for anything.
    return mode ? mode | Socket::SELECT_ERROR : 0;
}

} // namespace

class SocketDispatcher::Impl {
public:
    Impl(SocketDispatcher& owner, int threadCount, const Timespan& timeout, int maxReadsPerWorker);

    void submit(AutoPtr<TaskNotification> pTask, bool removal);
    void stop();
    void wakeUp();
    void registerSocket(const StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout);
    void unregisterSocket(const StreamSocket& socket);

    enum class Event { READABLE, READABLE_AND_WRITABLE, WRITABLE, EXCEPTION, TIMEOUT };
    // Runs one event's handler operation on a worker, then gives the socket back.
    void handle(StreamSocket& socket, SocketInfo& info, Event event);

    const Timespan timeout;
    const int maxReadsPerWorker;
    std::atomic<int> socketCount{0};

private:
    using SocketMap = std::map<StreamSocket, SocketInfo::Ptr>;

    void connectWakeUpPair();
    void runMain();
    void runWorker();
    void mainPass(Timespan& currentTimeout);
    void ageAndRearm();
    void rearm(const StreamSocket& socket, SocketInfo& info, int mode);
    void dispatchPolled(const Net::SocketPollSet::SocketModeMap& result);
    void queueEvent(const StreamSocket& socket, const SocketInfo::Ptr& pInfo, Event event);
    void drainMainQueue();
    void runTask(Notification* pNotification);
    bool isStopped();
    void drainWakeUp();
    void handleReadable(StreamSocket& socket, SocketInfo& info);
    // Runs a handler operation; what it throws is logged at error level, never passed on.
    void callHandler(const std::function<void()>& call);

    SocketDispatcher& _owner;
    SocketMap _socketMap;
    Net::SocketPollSet _pollSet;
    NotificationQueue _mainQueue;
    NotificationQueue _workerQueue;
    bool _stopped = false;
    std::mutex _mutex;
    Logger& _logger;
    // The wake-up pair: the dispatcher polls the receiving end; a byte on the sending end
    // means "look again".
    StreamSocket _wakeSender;
    StreamSocket _wakeReceiver;
    std::atomic<bool> _wakePending{false};
    // Set by every wake-up: something may have changed what an idle socket waits for (another
    // thread changed its connection and called interestChanged), so the next pass asks every
    // idle socket again. Otherwise an idle socket is asked only once after its registration and
    // once after each event: asking hundreds of idle connections 50 times a second cost more
    // than everything else an idle tunnel does.
    std::atomic<bool> _reassess{false};
    std::vector<std::shared_ptr<Thread>> _workers;
    Thread _thread;
};

namespace {

using DispatcherImpl = SocketDispatcher::Impl;

class AddSocketsNotification : public TaskNotification {
public:
    AddSocketsNotification(DispatcherImpl& impl, std::vector<SocketDispatcher::Registration> registrations)
        : _impl(impl), _registrations(std::move(registrations))
    {
    }
    void execute() override
    {
        for (const auto& r : _registrations) _impl.registerSocket(r.socket, r.pHandler, r.timeout);
    }

private:
    DispatcherImpl& _impl;
    std::vector<SocketDispatcher::Registration> _registrations;
};

class RemoveSocketsNotification : public TaskNotification {
public:
    RemoveSocketsNotification(DispatcherImpl& impl, std::vector<StreamSocket> sockets)
        : _impl(impl), _sockets(std::move(sockets))
    {
    }
    void execute() override
    {
        for (const StreamSocket& socket : _sockets) _impl.unregisterSocket(socket);
    }

private:
    DispatcherImpl& _impl;
    std::vector<StreamSocket> _sockets;
};

// The worker tasks carry the socket and its record, so that a worker can finish its work on a
// socket that was removed meanwhile.
template <DispatcherImpl::Event E>
class SocketEventNotification : public TaskNotification {
public:
    SocketEventNotification(DispatcherImpl& impl, const StreamSocket& socket, SocketInfo::Ptr pInfo)
        : _impl(impl), _socket(socket), _pInfo(std::move(pInfo))
    {
    }
    void execute() override { _impl.handle(_socket, *_pInfo, E); }

private:
    DispatcherImpl& _impl;
    StreamSocket _socket;
    SocketInfo::Ptr _pInfo;
};

using ReadableNotification = SocketEventNotification<DispatcherImpl::Event::READABLE>;
using ReadableAndWritableNotification = SocketEventNotification<DispatcherImpl::Event::READABLE_AND_WRITABLE>;
using WritableNotification = SocketEventNotification<DispatcherImpl::Event::WRITABLE>;
using ExceptionNotification = SocketEventNotification<DispatcherImpl::Event::EXCEPTION>;
using TimeoutNotification = SocketEventNotification<DispatcherImpl::Event::TIMEOUT>;

} // namespace

SocketDispatcher::Impl::Impl(SocketDispatcher& owner, int threadCount, const Timespan& timeout, int maxReadsPerWorker)
    : timeout(timeout), maxReadsPerWorker(maxReadsPerWorker), _owner(owner), _logger(Logger::get("Porthaul.SocketDispatcher"))
{
    connectWakeUpPair();
    _pollSet.add(_wakeReceiver, Socket::SELECT_READ);
    for (int i = 0; i < threadCount; ++i) {
        auto pThread = std::make_shared<Thread>();
        pThread->start([this] { runWorker(); });
        _workers.push_back(std::move(pThread));
    }
    _thread.start([this] { runMain(); });
}

void SocketDispatcher::Impl::connectWakeUpPair()
{
    // Another local program may connect to the temporary listener first; only the connection
    // whose far end is our own sending socket is the pair.
    Net::ServerSocket listener(Net::SocketAddress("127.0.0.1", 0), 1);
    _wakeSender.connect(listener.address());
    _wakeSender.setNoDelay(true);
    const Net::SocketAddress own = _wakeSender.address();
    for (int tries = 0; tries < WAKE_ACCEPT_TRIES; ++tries) {
        if (!listener.poll(Timespan(WAKE_ACCEPT_WAIT), Socket::SELECT_READ)) break;
        Net::SocketAddress peer;
        StreamSocket candidate = listener.acceptConnection(peer);
        if (peer == own) {
            _wakeReceiver = candidate;
            return;
        }
        candidate.close();
    }
    throw Net::NetException("Cannot connect the socket dispatcher's wake-up pair");
}

void SocketDispatcher::Impl::submit(AutoPtr<TaskNotification> pTask, bool removal)
{
    _mainQueue.enqueueNotification(Notification::Ptr(pTask.get(), true));
    wakeUp();
    for (long waited = 0; waited < TASK_WAIT_MS; waited += TASK_WAIT_SLICE_MS) {
        if (pTask->waitDone(TASK_WAIT_SLICE_MS)) return;
        if (isStopped()) {
            // A stopped dispatcher has forgotten every socket: removing is done; adding never will be.
            if (removal) return;
            break;
        }
    }
    throw TimeoutException();
}

void SocketDispatcher::Impl::stop()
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
    // The connections end here anyway; cutting them tells the peers at once.
    for (auto& entry : _socketMap) shutdownQuietly(entry.first);
    for (auto& pWorker : _workers) {
        if (pWorker.get() == Thread::current()) continue;
        while (!pWorker->tryJoin(10)) _workerQueue.wakeUpAll();
    }
    _socketMap.clear();
    socketCount = 0;
    _pollSet.clear();
    // Queued tasks hold handlers, and handlers hold the dispatcher: release them now, or the
    // dispatcher could never be destroyed.
    _mainQueue.clear();
    _workerQueue.clear();
}

bool SocketDispatcher::Impl::isStopped()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _stopped;
}

void SocketDispatcher::Impl::wakeUp()
{
    // Before the byte: a pass that drains the byte must find the flag set.
    _reassess = true;
    if (_wakePending.exchange(true)) return;
    try {
        const char byte = 1;
        _wakeSender.sendBytes(&byte, 1);
    } catch (Exception& exc) {
        _wakePending = false;
        _logger.error("Cannot wake up the socket dispatcher: ", exc.displayText());
    }
}

void SocketDispatcher::Impl::drainWakeUp()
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

void SocketDispatcher::Impl::runMain()
{
    Timespan currentTimeout = timeout;
    while (!isStopped()) {
        try {
            mainPass(currentTimeout);
        } catch (Net::NotConnectedException&) {
            _logger.debug("A socket is no longer connected.");
        } catch (Net::NetException& exc) {
            _logger.error("Network exception in socket dispatcher: ", exc.displayText());
        } catch (Exception& exc) {
            _logger.error("Exception in socket dispatcher: ", exc.displayText());
        } catch (std::exception& exc) {
            _logger.error("Exception in socket dispatcher: ", exc.what());
        }
    }
}

void SocketDispatcher::Impl::mainPass(Timespan& currentTimeout)
{
    ageAndRearm();
    const Net::SocketPollSet::SocketModeMap result = _pollSet.poll(currentTimeout);
    if (result.empty()) {
        const Timespan::TimeDiff base = timeout.totalMicroseconds();
        if (currentTimeout.totalMicroseconds() < 4 * base) currentTimeout = currentTimeout + Timespan(base / 2);
    } else {
        currentTimeout = timeout;
    }
    dispatchPolled(result);
    drainMainQueue();
}

void SocketDispatcher::Impl::ageAndRearm()
{
    // One clock reading for the pass: with hundreds of idle sockets this loop runs up to 50
    // times a second.
    const Timestamp now;
    const bool reassess = _reassess.exchange(false);
    for (auto& [socket, pInfo] : _socketMap) {
        SocketInfo& info = *pInfo;
        if (info.ready && info.timeout != 0 && now - info.activity > info.timeout.totalMicroseconds()) {
            info.activity = now;
            queueEvent(socket, pInfo, Event::TIMEOUT);
        }
        if (!info.ready) {
            // A socket held by a worker does not age.
            info.activity = now;
            rearm(socket, info, 0);
            continue;
        }
        if (info.asked && !reassess) continue;
        const Interest wanted = info.handler->interest();
        if (includes(wanted, Interest::Pending))
            queueEvent(socket, pInfo, Event::READABLE);
        else
            info.asked = true;
        rearm(socket, info, pollModeOf(wanted));
    }
}

void SocketDispatcher::Impl::rearm(const StreamSocket& socket, SocketInfo& info, int mode)
{
    if (mode == info.mode) return;
    // A socket that waits for nothing leaves the poll set: an entry asking for nothing would
    // still report a hang-up on every poll, and the poll would spin while a worker holds it.
    if (mode == 0)
        _pollSet.remove(socket);
    else
        _pollSet.add(socket, mode);
    info.mode = mode;
}

void SocketDispatcher::Impl::dispatchPolled(const Net::SocketPollSet::SocketModeMap& result)
{
    for (const auto& [socket, mode] : result) {
        if (socket == _wakeReceiver) {
            drainWakeUp();
            continue;
        }
        const auto it = _socketMap.find(StreamSocket(socket));
        if (it == _socketMap.end() || !it->second->ready) continue;
        SocketInfo& info = *it->second;
        info.activity.update();
        // A hang-up is reported as readable; a socket that only waits to write learns of it by
        // trying to write.
        const bool wantsRead = info.mode & Socket::SELECT_READ;
        const bool readable = wantsRead && (mode & Socket::SELECT_READ);
        const bool writable = (info.mode & Socket::SELECT_WRITE) && (mode & (Socket::SELECT_WRITE | Socket::SELECT_READ));
        if (readable)
            queueEvent(it->first, it->second, writable ? Event::READABLE_AND_WRITABLE : Event::READABLE);
        else if (writable)
            queueEvent(it->first, it->second, Event::WRITABLE);
        if (mode & Socket::SELECT_ERROR) queueEvent(it->first, it->second, Event::EXCEPTION);
    }
}

void SocketDispatcher::Impl::queueEvent(const StreamSocket& socket, const SocketInfo::Ptr& pInfo, Event event)
{
    pInfo->ready = false;
    // Its handler is asked again once the worker gives it back.
    pInfo->asked = false;
    Notification* pTask = nullptr;
    switch (event) {
    case Event::READABLE: pTask = new ReadableNotification(*this, socket, pInfo); break;
    case Event::READABLE_AND_WRITABLE: pTask = new ReadableAndWritableNotification(*this, socket, pInfo); break;
    case Event::WRITABLE: pTask = new WritableNotification(*this, socket, pInfo); break;
    case Event::EXCEPTION: pTask = new ExceptionNotification(*this, socket, pInfo); break;
    case Event::TIMEOUT: pTask = new TimeoutNotification(*this, socket, pInfo); break;
    }
    _workerQueue.enqueueNotification(pTask);
}

void SocketDispatcher::Impl::drainMainQueue()
{
    for (;;) {
        Notification* pRaw = _socketMap.empty() ? _mainQueue.waitDequeueNotification(EMPTY_MAP_WAIT_MS)
                                                : _mainQueue.dequeueNotification();
        if (!pRaw) return;
        Notification::Ptr pNotification(pRaw);
        if (auto* pTask = dynamic_cast<TaskNotification*>(pRaw)) pTask->run();
    }
}

void SocketDispatcher::Impl::runWorker()
{
    while (!isStopped()) {
        Notification* pRaw = _workerQueue.waitDequeueNotification(WORKER_WAIT_MS);
        if (!pRaw) continue;
        Notification::Ptr pNotification(pRaw);
        runTask(pRaw);
    }
}

void SocketDispatcher::Impl::runTask(Notification* pNotification)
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

void SocketDispatcher::Impl::callHandler(const std::function<void()>& call)
{
    try {
        call();
    } catch (Exception& exc) {
        _logger.error(exc.displayText());
    } catch (std::exception& exc) {
        _logger.error(exc.what());
    }
}

void SocketDispatcher::Impl::handle(StreamSocket& socket, SocketInfo& info, Event event)
{
    switch (event) {
    case Event::READABLE_AND_WRITABLE:
        callHandler([&] { info.handler->writable(_owner, socket); });
        [[fallthrough]];
    case Event::READABLE:
        handleReadable(socket, info);
        break;
    case Event::WRITABLE:
        callHandler([&] { info.handler->writable(_owner, socket); });
        break;
    case Event::TIMEOUT:
        callHandler([&] { info.handler->timeout(_owner, socket); });
        break;
    case Event::EXCEPTION:
        callHandler([&] { info.handler->exception(_owner, socket); });
        // The socket stays held: an error condition does not go away, and reporting it again
        // and again would only spin until the handler's removal arrives.
        return;
    }
    info.ready = isOpen(socket);
    if (info.ready) wakeUp();
}

void SocketDispatcher::Impl::handleReadable(StreamSocket& socket, SocketInfo& info)
{
    callHandler([&] {
        const Timestamp start;
        for (int reads = 0;;) {
            // A handler that tore its connection down may leave bytes unread (the rest of an
            // oversized frame): they must not be handed to it again as if they were new data.
            if (!isOpen(socket) || info.removed) break;
            info.handler->readable(_owner, socket);
            if (!isOpen(socket) || info.removed) break;
            const Interest next = info.handler->interest();
            const bool pending = includes(next, Interest::Pending);
            if (!pending && !includes(next, Interest::Read)) break;
            // Keep a busy socket while its data keeps coming, but not past the turn budget and
            // not while other sockets wait for a worker.
            if (reads++ >= maxReadsPerWorker || start.elapsed() >= TURN_BUDGET || _workerQueue.size() > 0) break;
            if (!pending && !socket.poll(timeout, Socket::SELECT_READ)) break;
        }
    });
}

void SocketDispatcher::Impl::registerSocket(const StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout)
{
    const auto it = _socketMap.find(socket);
    if (it != _socketMap.end()) {
        it->second->removed = true;
        _pollSet.remove(socket);
    }
    // The poll entry is made before the next poll from the handler's interest, which also
    // reports frames that came in before registration (those a server sent together with its
    // upgrade answer), where poll would never see them.
    _socketMap[socket] = new SocketInfo(std::move(pHandler), timeout);
    socketCount = int(_socketMap.size());
}

void SocketDispatcher::Impl::unregisterSocket(const StreamSocket& socket)
{
    const auto it = _socketMap.find(socket);
    if (it != _socketMap.end()) {
        it->second->removed = true;
        _socketMap.erase(it);
    }
    socketCount = int(_socketMap.size());
    _pollSet.remove(socket);
}

SocketDispatcher::SocketDispatcher(int threadCount, const Timespan& timeout, int maxReadsPerWorker)
    : _pImpl(std::make_unique<Impl>(*this, threadCount, timeout, maxReadsPerWorker))
{
}

SocketDispatcher::~SocketDispatcher()
{
    stop();
}

void SocketDispatcher::addSocket(const StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout)
{
    addSockets({Registration{socket, std::move(pHandler), timeout}});
}

void SocketDispatcher::addSockets(std::initializer_list<Registration> registrations)
{
    _pImpl->submit(new AddSocketsNotification(*_pImpl, std::vector<Registration>(registrations)), false);
}

void SocketDispatcher::removeSocket(const StreamSocket& socket)
{
    removeSockets({socket});
}

void SocketDispatcher::removeSockets(std::initializer_list<StreamSocket> sockets)
{
    _pImpl->submit(new RemoveSocketsNotification(*_pImpl, std::vector<StreamSocket>(sockets)), true);
}

void SocketDispatcher::stop()
{
    _pImpl->stop();
}

void SocketDispatcher::interestChanged()
{
    _pImpl->wakeUp();
}

Timespan SocketDispatcher::timeout() const
{
    return _pImpl->timeout;
}

int SocketDispatcher::maxReadsPerWorker() const
{
    return _pImpl->maxReadsPerWorker;
}

int SocketDispatcher::socketCount() const
{
    return _pImpl->socketCount.load();
}

} // namespace Tovra::Porthaul

// The event loop of the tunnel: one thread polls every registered stream socket (local TCP
// connections and WebSockets) and hands each event (readable, error, idle time-out) to the
// socket's handler on one of a fixed set of worker threads.
//
// Only the dispatcher thread touches the socket map: addSocket and removeSocket queue a task for
// it and wait until it has run. A socket whose event is being handled is "held": it produces no
// further events and does not age until its worker gives it back. Giving a socket back, or
// queuing a task, wakes the dispatcher thread at once through a loopback socket pair in its
// poll set, so a burst of traffic never waits for the idle poll interval; while nothing happens
// the poll wait grows from the base time-out to four times it.
//
// Threads: addSocket and removeSocket may be called from any thread except the dispatcher
// thread (the task could not run while the caller waits; the call fails after 30 s). stop() and
// the destructor are for the owner. Handlers run on worker threads; a readable and an exception
// event of one poll may run at the same time on two workers.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/Logger.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/RefCountedObject.h"
#include "Tovra/SocketPollSet.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Thread.h"
#include "Tovra/Timespan.h"
#include "Tovra/Timestamp.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Tovra::Porthaul {

class SocketDispatcher : public std::enable_shared_from_this<SocketDispatcher> {
public:
    using Ptr = std::shared_ptr<SocketDispatcher>;

    // Receives the events of the sockets it is registered for. Handlers must not let
    // exceptions escape by design; those that do are logged at error level and swallowed.
    class SocketHandler : public RefCountedObject {
    public:
        using Ptr = AutoPtr<SocketHandler>;

        // Data or end of stream can be read. Returns true when it consumed data and wants to be
        // called again should more follow at once.
        virtual bool readable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) = 0;
        // The poll reported an error condition. The socket is then no longer dispatched.
        virtual void exception(SocketDispatcher& dispatcher, Net::StreamSocket& socket) = 0;
        // The socket saw no event for longer than its time-out.
        virtual void timeout(SocketDispatcher& dispatcher, Net::StreamSocket& socket) = 0;

    protected:
        ~SocketHandler() override = default;
    };

    // The dispatcher's record of one registered socket. Travels with every event, so a worker
    // can finish with a socket that was removed meanwhile.
    class SocketInfo : public RefCountedObject {
    public:
        using Ptr = AutoPtr<SocketInfo>;

        SocketInfo(SocketHandler::Ptr pHandler, const Timespan& timeout);

        SocketHandler::Ptr handler;
        Timespan timeout;
        // Written by the dispatcher thread only.
        Timestamp activity;
        // Cleared by the dispatcher thread when it queues an event, set by the worker that gives
        // the socket back.
        std::atomic<bool> ready{true};
        // Written by the dispatcher thread only.
        bool polling = true;
        // Set by the dispatcher thread when the socket is unregistered; a worker then stops
        // reading it even if bytes remain.
        std::atomic<bool> removed{false};

    protected:
        ~SocketInfo() override = default;
    };

    // Starts threadCount workers, then the dispatcher thread. timeout is the base poll wait
    // and the time a worker waits for more data on a socket it holds, at most
    // maxReadsPerWorker times per event.
    SocketDispatcher(int threadCount, const Timespan& timeout, int maxReadsPerWorker);
    // Stops the dispatcher if that has not been done.
    ~SocketDispatcher();
    SocketDispatcher(const SocketDispatcher&) = delete;
    SocketDispatcher& operator=(const SocketDispatcher&) = delete;

    // Registers socket with its handler and idle time-out (0: none), replacing an earlier
    // registration of the same socket. Returns once the dispatcher thread has done it;
    // TimeoutException when that took more than 30 s (the task may still run later), or at
    // once when the dispatcher stops meanwhile.
    void addSocket(const Net::StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout);
    // Unregisters socket (no error when it is not registered), which releases the dispatcher's
    // reference to its handler. Same waiting and exception as addSocket, except that on a
    // dispatcher that has been stopped it returns at once (every socket is forgotten then).
    void removeSocket(const Net::StreamSocket& socket);
    // Ends the dispatcher thread, shuts every registered socket down (so that no worker stays
    // blocked on one), ends the workers (waiting for each) and forgets every socket. Tasks
    // still queued never run. A second call does nothing.
    void stop();

    Timespan timeout() const { return _timeout; }
    int maxReadsPerWorker() const { return _maxReadsPerWorker; }
    // Number of registered sockets as last seen by the dispatcher thread (for tests and status).
    int socketCount() const { return _socketCount.load(); }

    // Used by the tasks; not for other callers.
    void dispatchReadable(Net::StreamSocket& socket, SocketInfo& info);
    void dispatchException(Net::StreamSocket& socket, SocketInfo& info);
    void dispatchTimeout(Net::StreamSocket& socket, SocketInfo& info);
    void registerSocket(const Net::StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout);
    void unregisterSocket(const Net::StreamSocket& socket);

private:
    using SocketMap = std::map<Net::StreamSocket, SocketInfo::Ptr>;

    void runMain();
    void runWorker();
    void mainPass(Timespan& currentTimeout);
    void ageAndRearm();
    void dispatchPolled(const Net::SocketPollSet::SocketModeMap& result);
    void drainMainQueue();
    void runTask(Notification* pNotification);
    // Queues a task for the dispatcher thread and waits for it. A removal on a dispatcher that
    // stopped meanwhile counts as done.
    void submit(Notification::Ptr pTask, bool removal);
    bool isStopped();
    // Makes the dispatcher thread leave its poll wait; repeated calls before it wakes collapse
    // into one.
    void wakeUp();
    void drainWakeUp();
    // Runs a handler operation; what it throws is logged at error level, never passed on.
    void callHandler(const std::function<void()>& call);
    // Gives a held socket back to the main loop.
    void release(SocketInfo& info, bool ready);

    Timespan _timeout;
    int _maxReadsPerWorker;
    SocketMap _socketMap;
    Net::SocketPollSet _pollSet;
    NotificationQueue _mainQueue;
    NotificationQueue _workerQueue;
    bool _stopped = false;
    std::mutex _mutex;
    Logger& _logger;
    // The wake-up pair: the dispatcher polls the receiving end; a byte on the sending end
    // means "look again".
    Net::StreamSocket _wakeSender;
    Net::StreamSocket _wakeReceiver;
    std::atomic<bool> _wakePending{false};
    std::atomic<int> _socketCount{0};
    std::vector<std::shared_ptr<Thread>> _workers;
    Thread _thread;
};

} // namespace Tovra::Porthaul

// The event loop of the tunnel: one thread polls every registered stream socket (local TCP
// connections and WebSockets) and hands each event (readable, writable, error, idle time-out)
// to the socket's handler on one of a fixed set of worker threads.
//
// Only the dispatcher thread touches the socket map: addSocket and removeSocket queue a task for
// it and wait until it has run. A socket whose event is being handled is "held": it produces no
// further events and does not age until its worker gives it back. Giving a socket back, or
// queuing a task, wakes the dispatcher thread at once through a loopback socket pair in its
// poll set, so a burst of traffic never waits for the idle poll interval; while nothing happens
// the poll wait grows from the base time-out to four times it.
//
// What an idle socket waits for is its handler's interest(): reading, writing, both, or
// nothing (a connection whose other side cannot take more stops being read), or work it can do
// at once without waiting (frames already buffered). interest() is the one way a handler says
// what it wants: the dispatcher asks once a socket is registered, after every read, and when a
// worker gives the socket back; a handler that changes what another idle socket wants (its
// connection's other side) calls interestChanged() so that the dispatcher asks every idle socket
// again at once. An idle socket is not asked otherwise, so a change that nobody announces is
// not seen until the next event anywhere.
//
// A worker keeps a socket whose handler still wants to read while data keeps coming, within a turn
// budget (maxReadsPerWorker waits of at most timeout each, and a time limit), and gives it back
// early when other events wait for a worker, so one busy connection cannot starve the rest.
//
// Threads: addSocket and removeSocket may be called from any thread except the dispatcher
// thread (the task could not run while the caller waits; the call fails after 30 s). stop() and
// the destructor are for the owner. Handlers run on worker threads; a readable and an exception
// event of one poll may run at the same time on two workers. interestChanged() from any thread.
#pragma once

#include "Tovra/RefCountedObject.h"
#include "Tovra/AutoPtr.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Timespan.h"

#include <initializer_list>
#include <memory>

namespace Tovra::Porthaul {

// What an idle socket's handler waits for. Pending: it can work now without waiting for the
// socket (data already buffered), so the dispatcher calls readable at once instead of polling.
enum class Interest : unsigned char { None = 0, Read = 1, Write = 2, ReadWrite = 3, Pending = 4 };

constexpr Interest operator|(Interest a, Interest b)
{
    return Interest(static_cast<unsigned char>(a) | static_cast<unsigned char>(b));
}
constexpr Interest& operator|=(Interest& a, Interest b) { return a = a | b; }
// Whether interest includes every bit of wanted.
constexpr bool includes(Interest interest, Interest wanted)
{
    return (static_cast<unsigned char>(interest) & static_cast<unsigned char>(wanted)) == static_cast<unsigned char>(wanted);
}

class SocketDispatcher : public std::enable_shared_from_this<SocketDispatcher> {
public:
    using Ptr = std::shared_ptr<SocketDispatcher>;

    // Receives the events of the sockets it is registered for. Handlers must not let
    // exceptions escape by design; those that do are logged at error level and swallowed.
    // Handlers must never wait for a peer: sockets of the tunnel are non-blocking.
    class SocketHandler : public RefCountedObject {
    public:
        using Ptr = AutoPtr<SocketHandler>;

        // Data or end of stream can be read, or interest() said Pending. The worker calls again
        // while interest() says Pending, or Read and more data comes within the turn.
        virtual void readable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) = 0;
        // The poll reported an error condition. The socket is then no longer dispatched.
        virtual void exception(SocketDispatcher& dispatcher, Net::StreamSocket& socket) = 0;
        // The socket saw no event for longer than its time-out.
        virtual void timeout(SocketDispatcher& dispatcher, Net::StreamSocket& socket) = 0;
        // The socket can take data again (only when interest() asked for it).
        virtual void writable(SocketDispatcher& dispatcher, Net::StreamSocket& socket);
        // What the socket waits for now. Called on the dispatcher thread while no worker holds
        // the socket, and by the worker after each readable; must be cheap, thread-safe and
        // never block. The default is Read.
        virtual Interest interest() const;

    protected:
        ~SocketHandler() override = default;
    };

    // Starts threadCount workers, then the dispatcher thread. timeout is the base poll wait
    // and the time a worker waits for more data on a socket it holds, at most
    // maxReadsPerWorker times per event.
    SocketDispatcher(int threadCount, const Timespan& timeout, int maxReadsPerWorker);
    // Stops the dispatcher if that has not been done.
    ~SocketDispatcher();
    SocketDispatcher(const SocketDispatcher&) = delete;
    SocketDispatcher& operator=(const SocketDispatcher&) = delete;

    struct Registration {
        Net::StreamSocket socket;
        SocketHandler::Ptr pHandler;
        Timespan timeout;
    };

    // Registers socket with its handler and idle time-out (0: none), replacing an earlier
    // registration of the same socket. Returns once the dispatcher thread has done it;
    // TimeoutException when that took more than 30 s (the task may still run later), or at
    // once when the dispatcher stops meanwhile.
    void addSocket(const Net::StreamSocket& socket, SocketHandler::Ptr pHandler, const Timespan& timeout);
    // Registers the sockets of one connection in one task, in their order: one wait for the
    // dispatcher thread instead of one each, which a tunnel pays for every connection it opens.
    void addSockets(std::initializer_list<Registration> registrations);
    // Unregisters socket (no error when it is not registered), which releases the dispatcher's
    // reference to its handler. Same waiting and exception as addSocket, except that on a
    // dispatcher that has been stopped it returns at once (every socket is forgotten then).
    void removeSocket(const Net::StreamSocket& socket);
    // Unregisters the sockets in one task, in their order (as addSockets registers them).
    void removeSockets(std::initializer_list<Net::StreamSocket> sockets);
    // Ends the dispatcher thread, shuts every registered socket down, ends the workers (waiting
    // for each) and forgets every socket. Tasks still queued never run. A second call does
    // nothing.
    void stop();
    // Asks the idle sockets' interest again before the next poll, at once.
    void interestChanged();

    Timespan timeout() const;
    int maxReadsPerWorker() const;
    // Number of registered sockets as last seen by the dispatcher thread (for tests and status).
    int socketCount() const;

    // The implementation, defined with the dispatcher's code only.
    class Impl;

private:
    std::unique_ptr<Impl> _pImpl;
};

} // namespace Tovra::Porthaul

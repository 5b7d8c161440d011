// Reads the request heads of the relay's new connections on one thread, so that a client that
// connects and stays silent costs a descriptor and a few bytes, never a thread. Private to the
// relay.
//
// With a TLS context, each accepted socket becomes the server end of a TLS connection first: the
// handshake runs here, non-blocking, a step each time the socket is ready for what the engine
// waits for, and the head is then read through it (a failed handshake closes the connection,
// logged at debug level with the peer's address). The deadline and the bound below count the
// handshake in. A head handed on is read through the TLS socket, which is what the handler gets.
//
// Every accepted socket is watched in one poll set, non-blocking, until its head is complete
// (handed on, blocking again, with the bytes that followed it), longer than the limit (handed on
// marked too long, so that it can be answered 400), closed or reset by the client, or past its
// deadline (closed without an answer). At most maxSockets are watched at once; a new one beyond
// that closes the one nearest to its deadline, which is the oldest.
//
// Threads: add() from any thread; the handler runs on the reader's own thread and must not
// block. stop() and the destructor from the owner; after stop() the handler is never called
// again and add() closes the socket at once.
#pragma once

#include "Tovra/Context.h"
#include "Tovra/Logger.h"
#include "Tovra/SocketPollSet.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Thread.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace PorthaulTool {

// A connection whose request head has been read.
struct RequestHead {
    using Clock = std::chrono::steady_clock;

    Tovra::Net::StreamSocket socket;
    // Up to and including the blank line; what was read so far when tooLong.
    std::string head;
    // What the client sent after the head, already read from the socket.
    std::string pending;
    // The end of the time the handshake has, counted from accept.
    Clock::time_point deadline;
    bool tooLong = false;
};

class HandshakeReader {
public:
    using Clock = RequestHead::Clock;
    using Handler = std::function<void(RequestHead&&)>;
    // Told of every TLS handshake that completed, and whether it resumed a session.
    using TlsHandler = std::function<void(bool resumed)>;

    // Starts the reader's thread; throws the socket's exception when the wake-up pair cannot
    // be made. A null pTlsContext reads plain connections. onTls, when given, runs on the
    // reader's thread and must not block.
    HandshakeReader(std::size_t maxHeadSize, std::size_t maxSockets, Handler onHead,
                    Tovra::Net::Context::Ptr pTlsContext = nullptr, TlsHandler onTls = nullptr);
    ~HandshakeReader();
    HandshakeReader(const HandshakeReader&) = delete;
    HandshakeReader& operator=(const HandshakeReader&) = delete;

    // Watches socket until its head is complete or deadline passes. Never throws.
    void add(const Tovra::Net::StreamSocket& socket, Clock::time_point deadline);
    // Closes every socket still being read and ends the thread; a second call does nothing.
    void stop();
    // Sockets being read now (including those added and not yet seen by the thread).
    std::size_t size() const;

private:
    struct Entry {
        Tovra::Net::StreamSocket socket;
        Clock::time_point deadline;
        std::string head;
        // The TLS handshake is still under way.
        bool handshaking = false;
    };
    using Entries = std::list<Entry>;

    void run();
    void pass();
    void takeAdded();
    void watch(Entry entry);
    // Takes the socket one step further: the TLS handshake, then the head.
    void advance(Entries::iterator it);
    // Continues the TLS handshake; true once it is done. Drops the socket when it fails and
    // polls for what the engine waits for otherwise.
    bool handshake(Entries::iterator it);
    // Reads what the socket has; hands the head on or drops the socket when it is done.
    void readSome(Entries::iterator it);
    void handOn(Entries::iterator it, std::size_t headEnd, bool tooLong);
    void drop(Entries::iterator it);
    void expire(Clock::time_point now);
    Tovra::Timespan pollTimeout(Clock::time_point now) const;
    void wakeUp();
    void drainWakeUp();

    const std::size_t _maxHeadSize;
    const std::size_t _maxSockets;
    const Handler _onHead;
    const Tovra::Net::Context::Ptr _pTlsContext;
    const TlsHandler _onTls;
    Tovra::Logger& _logger;

    // The reader thread's own: the sockets by ascending deadline (the first is the oldest)
    // and their places in that list.
    Tovra::Net::SocketPollSet _pollSet;
    Entries _entries;
    std::map<Tovra::Net::Socket, Entries::iterator> _index;

    // Guarded by _mutex: what add() hands over, and the stop request.
    mutable std::mutex _mutex;
    std::vector<Entry> _added;
    std::size_t _watched = 0;
    bool _stopping = false;

    // A byte on the sending end makes the thread leave its poll wait.
    Tovra::Net::StreamSocket _wakeSender;
    Tovra::Net::StreamSocket _wakeReceiver;
    Tovra::Thread _thread;
};

} // namespace PorthaulTool

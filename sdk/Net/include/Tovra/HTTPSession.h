// The connection-level base of an HTTP client: a StreamSocket with a 4096-byte receive
// buffer, the keep-alive flag, the three timeouts and the last network exception of a read.
//
// A session belongs to one thread at a time, with one exception: cancel() may be called from
// any thread. The body streams (HTTPStream.h and siblings) read and write through it.
#pragma once

#include "Tovra/Buffer.h"
#include "Tovra/Exception.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Timespan.h"

#include <any>
#include <atomic>
#include <chrono>
#include <ios>
#include <memory>
#include <mutex>
#include <string>

namespace Tovra::Net {

class HTTPSession {
public:
    static constexpr Timespan::TimeDiff DEFAULT_CONNECTION_TIMEOUT = 30 * Timespan::SECONDS;
    static constexpr Timespan::TimeDiff DEFAULT_TIMEOUT = 60 * Timespan::SECONDS;

    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;
    virtual ~HTTPSession();

    void setKeepAlive(bool keepAlive) { _keepAlive = keepAlive; }
    bool getKeepAlive() const { return _keepAlive; }

    // Sets the connection, send and receive timeouts alike. They take effect at the next
    // connect.
    void setTimeout(const Timespan& timeout);
    void setTimeout(const Timespan& connectionTimeout, const Timespan& sendTimeout, const Timespan& receiveTimeout);
    // The receive timeout.
    Timespan getTimeout() const { return _receiveTimeout; }
    Timespan getConnectionTimeout() const { return _connectionTimeout; }
    Timespan getSendTimeout() const { return _sendTimeout; }
    Timespan getReceiveTimeout() const { return _receiveTimeout; }

    // Bounds every connect, send and receive of a session together, for as long as the object
    // lives: each wait gets at most the time left until one deadline (and never more than its
    // own timeout); once the deadline has passed, the next of them, or the one waiting, throws
    // TimeoutException with message. A limit of zero or less sets none. A deadline already in
    // force that ends earlier stays in force; the one before is restored on destruction. Lives
    // on the session's own thread.
    class Deadline {
    public:
        Deadline(HTTPSession& session, const Timespan& limit, const std::string& message);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;

    private:
        HTTPSession& _session;
        bool _had;
        std::chrono::steady_clock::time_point _previous;
        std::string _previousMessage;
    };

    // Whether the socket has a handle.
    bool connected() const;
    // Shuts the connection down in both directions and closes it, without any goodbye of an
    // upper layer; errors of the shutdown are ignored. Like every member other than cancel,
    // only for the thread that uses the session: it closes the socket under the feet of a
    // thread blocked in it.
    virtual void abort();
    // Aborts the session from any thread: a connect, send or receive that another thread is
    // blocked in returns promptly (within about 100 ms) with ConnectionAbortedException
    // "Connection aborted", also one of a temporary session that the session runs for it (the
    // proxy's CONNECT exchange); every later connect, send and receive of the session throws
    // the same at once. The socket is shut down, which wakes a waiting call on Linux; the waits
    // also look at a flag every 100 ms, for systems where a shutdown does not wake them. A cancelled session stays
    // cancelled; the socket of a WebSocket already handed over is not touched. The caller keeps
    // the session alive until cancel has returned. Never throws.
    void cancel() noexcept;
    bool cancelled() const { return _cancelled.load(); }
    // Closes the socket and drops what the receive buffer held.
    void close();

    // The session's socket. Replace it through detachSocket and attachSocket only, so that a
    // concurrent cancel always reaches the current one.
    StreamSocket& socket() { return _socket; }
    // Hands the socket over to the caller; the session keeps a new unconnected StreamSocket.
    // Bytes already buffered stay in the session (see drainBuffer).
    StreamSocket detachSocket();
    // Makes socket the session's connection. Bytes still buffered from an earlier connection
    // are dropped: they must never pass for the new peer's.
    void attachSocket(const StreamSocket& socket);
    // Replaces buffer's contents with the bytes the session has received but not yet handed
    // out (those that followed the response header), and empties the session's buffer.
    void drainBuffer(Buffer<char>& buffer);

    // The exception of the last failed socket read, or null.
    const Exception* networkException() const { return _pException.get(); }

    // A slot for the user's own data; the session never looks at it.
    std::any& attachment() { return _attachment; }

protected:
    HTTPSession();
    explicit HTTPSession(const StreamSocket& socket);
    HTTPSession(const StreamSocket& socket, bool keepAlive);

    // One character from the buffer, refilling it with one receive of up to 4096 bytes;
    // EOF when the peer closed.
    int get();
    // As get, without consuming the character.
    int peek();
    // Hands out buffered bytes first (at most length); with an empty buffer receives
    // straight into buffer. 0 when the peer closed. A socket exception is stored as the
    // network exception and rethrown.
    virtual int read(char* buffer, std::streamsize length);
    // Sends everything through the socket; returns length.
    virtual int write(const char* buffer, std::streamsize length);
    // The one place bytes come from: a receive on the socket. A socket exception is stored
    // as the network exception and rethrown.
    virtual int receive(char* buffer, int length);
    // Ends a failed receive, from the catch handler of exc: stores it as the network exception
    // and rethrows it, or
    // ConnectionAbortedException "Connection aborted" when the session was cancelled (whatever
    // the cancel's shutdown made the call report).
    [[noreturn]] void receiveFailed(const Exception& exc);
    // Bytes buffered and not yet handed out.
    int buffered() const { return int(_pEnd - _pCurrent); }
    // Connects the socket with the connection timeout (or the time left until the deadline,
    // when less), sets the send and receive timeouts and TCP_NODELAY, and empties the receive
    // buffer.
    virtual void connect(const SocketAddress& address);

    // Waits until the socket is ready for mode: at most own (the wait's own timeout, zero for
    // none) and the time left until the deadline, whichever ends first (TimeoutException), in
    // slices that each end with a look at the cancel flag.
    void awaitReady(int mode, const Timespan& own);
    // Throws ConnectionAbortedException when the session was cancelled.
    void checkCancelled() const;
    // While inner lives, cancel() reaches it too; inner is cancelled at once when the session
    // already is. Pass nullptr before inner goes away.
    void setInnerSession(HTTPSession* inner);
    // The deadline of a running Deadline, which a helper session takes over (see Deadline).
    void inheritDeadline(const HTTPSession& from);

    void setException(const Exception& exc);
    void clearException() { _pException.reset(); }

private:
    void refill();
    // Waits at most timeout for the connect that connectNB started, in slices as awaitReady.
    void awaitConnected(const SocketAddress& address, const Timespan& timeout);
    // The time left until the deadline; TimeoutException when none is left.
    Timespan timeLeft() const;
    [[noreturn]] void throwDeadline() const;
    void replaceSocket(const StreamSocket& socket);

    friend class HTTPStreamBuf;
    friend class HTTPHeaderStreamBuf;
    friend class HTTPFixedLengthStreamBuf;
    friend class HTTPChunkedStreamBuf;

    StreamSocket _socket;
    char* _pBuffer = nullptr;
    char* _pCurrent = nullptr;
    char* _pEnd = nullptr;
    bool _keepAlive = false;
    Timespan _connectionTimeout{DEFAULT_CONNECTION_TIMEOUT};
    Timespan _receiveTimeout{DEFAULT_TIMEOUT};
    Timespan _sendTimeout{DEFAULT_TIMEOUT};
    std::unique_ptr<Exception> _pException;
    std::any _attachment;
    bool _hasDeadline = false;
    std::chrono::steady_clock::time_point _deadline;
    std::string _deadlineMessage;
    // Guards the handle of _socket (its creation, replacement and closing) against cancel,
    // and _pInner.
    mutable std::mutex _cancelMutex;
    std::atomic<bool> _cancelled{false};
    HTTPSession* _pInner = nullptr;
};

} // namespace Tovra::Net

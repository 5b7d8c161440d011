// The connection-level base of an HTTP client: a StreamSocket with a 4096-byte receive
// buffer, the keep-alive flag, the three timeouts and the last network exception of a read.
//
// A session belongs to one thread at a time. The body streams (HTTPStream.h and siblings)
// read and write through it.
#pragma once

#include "Tovra/Buffer.h"
#include "Tovra/Exception.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Timespan.h"

#include <any>
#include <ios>
#include <memory>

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

    // Whether the socket has a handle.
    bool connected() const;
    // Shuts the connection down in both directions and closes it, without any goodbye of an
    // upper layer; errors of the shutdown are ignored.
    virtual void abort();
    // Closes the socket and drops what the receive buffer held.
    void close();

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
    // Bytes buffered and not yet handed out.
    int buffered() const { return int(_pEnd - _pCurrent); }
    // Connects the socket with the connection timeout, sets the send and receive timeouts
    // and TCP_NODELAY, and empties the receive buffer.
    virtual void connect(const SocketAddress& address);

    void setException(const Exception& exc);
    void clearException() { _pException.reset(); }

private:
    void refill();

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
};

} // namespace Tovra::Net

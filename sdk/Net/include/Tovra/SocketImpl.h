// The reference-counted owner of one operating-system socket handle. Every Socket is a
// handle onto one of these; copies of a Socket share it. Operations are not serialised:
// callers that share an implementation between threads serialise their own calls.
//
// Every operation other than those that create the handle (init, connect, connectNB, bind)
// throws InvalidSocketException when there is no handle. System errors are translated once,
// by error(), into the network exception classes with the native code as the exception code.
#pragma once

#include "Tovra/Buffer.h"
#include "Tovra/ByteQueue.h"
#include "Tovra/RefCountedObject.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/SocketDefs.h"
#include "Tovra/Timespan.h"

#include <string>

namespace Tovra::Net {

class StreamSocketImpl;

class SocketImpl : public RefCountedObject {
public:
    enum SelectMode { SELECT_READ = 1, SELECT_WRITE = 2, SELECT_ERROR = 4 };

    // Accepts one connection; returns a new StreamSocketImpl owning the new handle (the
    // caller takes over its one reference) and stores the client's address.
    virtual StreamSocketImpl* acceptConnection(SocketAddress& clientAddr);
    // Blocking connect, repeated while interrupted.
    virtual void connect(const SocketAddress& address);
    // Non-blocking connect polled for at most timeout; TimeoutException "connect timed out"
    // with the address. The handle is in blocking mode afterwards, also on failure.
    virtual void connect(const SocketAddress& address, const Timespan& timeout);
    // Switches to non-blocking mode and starts connecting; in-progress counts as success.
    virtual void connectNB(const SocketAddress& address);
    // Waits at most timeout for the connect that connectNB started and reports its outcome as
    // connect with a timeout does; the handle is in blocking mode afterwards, also on failure.
    // Splitting the two lets a caller create the handle and start the attempt under a lock, so
    // that a concurrent shutdown of the handle aborts the attempt instead of missing it.
    void finishConnect(const SocketAddress& address, const Timespan& timeout);
    // reuseAddress sets the reuse-address option first (on Windows the exclusive-use option,
    // so that no other program can bind the same port); reusePort has no effect.
    virtual void bind(const SocketAddress& address, bool reuseAddress, bool reusePort);
    virtual void bind(const SocketAddress& address, bool reuseAddress = false);
    virtual void bind6(const SocketAddress& address, bool reuseAddress, bool reusePort, bool ipV6Only);
    virtual void bind6(const SocketAddress& address, bool reuseAddress = false, bool ipV6Only = false);
    virtual void listen(int backlog = 64);
    virtual void close();
    virtual void shutdownReceive();
    virtual void shutdownSend();
    virtual void shutdown();
    // One gathering send of the buffers in order; results as the single-buffer sendBytes.
    virtual int sendBytes(const SocketBufVec& buffers, int flags = 0);
    // The runs of a send queue (ByteQueue::flushPieces) in one send: a single run as it is,
    // several gathered. Results as sendBytes.
    int sendPieces(const ByteQueue::Piece* pieces, int count);
    // One send (repeated while interrupted in blocking mode); returns the count sent, or a
    // negative count when a non-blocking socket has no room for any of it.
    virtual int sendBytes(const void* buffer, int length, int flags = 0);
    // Waits up to timeout for data; 0 when none came. Otherwise grows the buffer to the
    // bytes available, receives once and sets the buffer's size to the count received.
    virtual int receiveBytes(Buffer<char>& buffer, int flags = 0, const Timespan& timeout = Timespan(100000));
    virtual int receiveBytes(SocketBufVec& buffers, int flags = 0);
    // Returns the count received, 0 when the peer closed, a negative count when a
    // non-blocking socket has nothing; TimeoutException when the receive timeout expired.
    virtual int receiveBytes(void* buffer, int length, int flags = 0);
    virtual int sendTo(const SocketBufVec& buffers, const SocketAddress& address, int flags = 0);
    virtual int sendTo(const void* buffer, int length, const SocketAddress& address, int flags = 0);
    virtual int receiveFrom(SocketBufVec& buffers, SocketAddress& address, int flags = 0);
    virtual int receiveFrom(void* buffer, int length, SocketAddress& address, int flags = 0);
    virtual void sendUrgent(unsigned char data);
    virtual int available();
    // True when bytes already taken from the connection wait inside the implementation (a TLS
    // engine's decrypted bytes or whole records), which a poll of the handle does not report:
    // an event loop must read before it waits. False for a plain socket.
    virtual bool inputBuffered() { return false; }
    // True when any of the mode's events (or an error or hang-up) occurred within timeout.
    virtual bool poll(const Timespan& timeout, int mode);
    virtual void setSendBufferSize(int size);
    virtual int getSendBufferSize();
    virtual void setReceiveBufferSize(int size);
    virtual int getReceiveBufferSize();
    virtual void setSendTimeout(const Timespan& timeout);
    virtual Timespan getSendTimeout();
    virtual void setReceiveTimeout(const Timespan& timeout);
    virtual Timespan getReceiveTimeout();
    virtual SocketAddress address();
    virtual SocketAddress peerAddress();
    virtual void setOption(int level, int option, const void* value, int length);
    virtual void getOption(int level, int option, void* value, int& length);
    virtual void setBlocking(bool flag);
    virtual bool getBlocking() const { return _blocking; }
    virtual bool secure() const { return false; }
    // Creates the handle for the family when there is none yet.
    virtual void init(int af);

    // Typed option helpers over setOption/getOption.
    void setOption(int level, int option, int value);
    void getOption(int level, int option, int& value);
    void setNoDelay(bool flag);
    bool getNoDelay();
    // SO_LINGER. On with zero seconds makes close reset the connection instead of ending it
    // in order.
    void setLinger(bool on, int seconds);
    void getLinger(bool& on, int& seconds);

    SocketHandle sockfd() const { return _sockfd; }
    bool initialized() const { return _sockfd != INVALID_SOCKET_HANDLE; }

    // The calling thread's last socket error code.
    static int lastError();
    // Throws the exception that the error translation table gives for the code (0: nothing);
    // arg, when not empty, is appended to the message (or is the message, for a refused
    // connection). The overloads without a code use lastError().
    static void error();
    static void error(const std::string& arg);
    static void error(int code);
    static void error(int code, const std::string& arg);

protected:
    SocketImpl();
    explicit SocketImpl(SocketHandle sockfd);
    ~SocketImpl() override;

    // Takes over a handle (accept) or forgets it without closing (WebSocket views).
    void reset(SocketHandle fd = INVALID_SOCKET_HANDLE) { _sockfd = fd; }
    void initSocket(int af, int type, int proto = 0);
    // Polls for the send or receive timeout when the timeouts are emulated and the socket
    // blocks; TimeoutException when the time runs out.
    void checkEmulatedTimeout(const Timespan& timeout, int mode);
    void checkInitialized() const;
    // A send's count, or for a failure: a negative count when a non-blocking socket had no
    // room, else the exception for the error.
    int sendResult(int rc);
    void restoreBlocking() noexcept;

private:
    SocketHandle _sockfd;
    Timespan _recvTimeout;
    Timespan _sndTimeout;
    bool _blocking;
    bool _isBrokenTimeout;
};

} // namespace Tovra::Net

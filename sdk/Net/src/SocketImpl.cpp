/*
 * Wraps one native socket handle behind one interface for Winsock and POSIX. Calls that differ
 * between the platforms go through the Sys functions, and failures end in error(), which looks the
 * native code up in the shared table and throws the matching exception class. connect, bind and
 * init open a handle of the address's family only when none exists. Most other operations need an
 * open handle and throw InvalidSocketException without one. _blocking mirrors the handle's mode
 * and decides whether a would-block result comes back as a negative count or is thrown as a
 * timeout. When Sys::timeoutsEmulated() is true, the send and receive timeouts are also kept in
 * the object and enforced by polling before each blocking transfer.
 */
#include "Tovra/SocketImpl.h"

#include "SocketErrors.h"
#include "SocketSystem.h"

#include "Tovra/NetException.h"
#include "Tovra/StreamSocketImpl.h"
#include "Tovra/ThreadLocal.h"

namespace Tovra::Net {

namespace {

// Any family other than IPv4 is taken as AF_INET6.
int familyOf(const SocketAddress& address) { return address.family() == IPAddress::IPv4 ? AF_INET : AF_INET6; }

SocketAddress toSocketAddress(const sockaddr_storage& storage, Sys::SockLen length)
{
    // The length is the one the system call wrote back, not sizeof storage.
    return SocketAddress(reinterpret_cast<const sockaddr*>(&storage), int(length));
}

} // namespace

// No native socket exists until init, connect or bind opens one.
SocketImpl::SocketImpl() : SocketImpl(INVALID_SOCKET_HANDLE) {}

// The emulation flag is fixed here. Both stored timeouts start at zero, so no emulated wait
// happens until a timeout setter runs.
SocketImpl::SocketImpl(SocketHandle sockfd)
    : _sockfd(sockfd), _recvTimeout(0), _sndTimeout(0), _blocking(true), _isBrokenTimeout(Sys::timeoutsEmulated())
{
}

SocketImpl::~SocketImpl() { close(); }

// ---- handle creation and connection set-up -------------------------------------------------

void SocketImpl::init(int af) { initSocket(af, SOCK_STREAM); }

void SocketImpl::initSocket(int af, int type, int proto)
{
    // An open handle is kept as it is, so a later connect or bind to another family reuses the
    // existing socket instead of reopening it.
    if (initialized()) return;
    initializeNetwork();
    _sockfd = Sys::openSocket(af, type, proto);
    if (_sockfd == INVALID_SOCKET_HANDLE) error();
}

void SocketImpl::checkInitialized() const
{
    if (!initialized()) throw InvalidSocketException();
}

void SocketImpl::connect(const SocketAddress& address)
{
    init(familyOf(address));
    int rc = ::connect(_sockfd, address.addr(), Sys::SockLen(address.length()));
    if (rc == 0) return;
    int err = lastError();
    if (Sys::isInterrupted(err)) {
        // Calling connect again after a signal would only report "already in progress": the
        // connection attempt goes on, so wait for its outcome instead.
        if (Sys::waitConnected(_sockfd, Timespan(-1)) < 0) error(address.toString());
        // SO_ERROR holds the outcome of the interrupted attempt. A value of 0 means it connected,
        // and error() below then returns without throwing.
        int pending = 0;
        getOption(SOL_SOCKET, SO_ERROR, pending);
        err = pending;
    }
    // For a failure other than an interrupt, err is that first code.
    error(err, address.toString());
}

// Puts the handle back into blocking mode on a failure path; the failure being reported
// matters more than one in switching the mode.
void SocketImpl::restoreBlocking() noexcept
{
    // _blocking changes only when the switch succeeded. A failure here is ignored, so the original
    // exception propagates.
    if (initialized() && Sys::setNonBlocking(_sockfd, false) == 0) _blocking = true;
}

void SocketImpl::connect(const SocketAddress& address, const Timespan& timeout)
{
    // Any exception from either step leaves the handle in blocking mode again, but still open.
    try {
        connectNB(address);
    } catch (...) {
        restoreBlocking();
        throw;
    }
    finishConnect(address, timeout);
}

void SocketImpl::finishConnect(const SocketAddress& address, const Timespan& timeout)
{
    try {
        // A result above 0 means the attempt finished, successfully or not. 0 means the timeout
        // ran out, and a negative result means the wait itself failed.
        int rc = Sys::waitConnected(_sockfd, timeout);
        if (rc < 0) error();
        if (rc == 0) throw TimeoutException("connect timed out", address.toString());
        int pending = 0;
        getOption(SOL_SOCKET, SO_ERROR, pending);
        // Returns when pending is 0 (connected) and throws otherwise, for example refused. The
        // address is not passed, so such an exception carries no peer text.
        error(pending);
    } catch (...) {
        restoreBlocking();
        throw;
    }
    // Reached only after a successful connect.
    setBlocking(true);
}

// Leaves the handle non-blocking whether the connect finished at once or is still pending.
// finishConnect or a poll must follow before the outcome is known.
void SocketImpl::connectNB(const SocketAddress& address)
{
    init(familyOf(address));
    setBlocking(false);
    if (::connect(_sockfd, address.addr(), Sys::SockLen(address.length())) == 0) return;
    int err = lastError();
    // In-progress (POSIX) or would-block (Winsock) both mean the attempt is still pending rather
    // than failed.
    if (!Sys::isInProgress(err) && !Sys::isWouldBlock(err)) error(err, address.toString());
}

void SocketImpl::bind(const SocketAddress& address, bool reuseAddress, bool /*reusePort*/)
{
    init(familyOf(address));
    // The reuse option has to be in place before bind to have any effect on it.
    if (reuseAddress && Sys::setReuseAddress(_sockfd) != 0) error();
    if (::bind(_sockfd, address.addr(), Sys::SockLen(address.length())) != 0) error(address.toString());
}

void SocketImpl::bind(const SocketAddress& address, bool reuseAddress) { bind(address, reuseAddress, false); }

void SocketImpl::bind6(const SocketAddress& address, bool reuseAddress, bool /*reusePort*/, bool ipV6Only)
{
    // Checked before init, so no handle is opened for a wrong family.
    if (address.family() != IPAddress::IPv6) throw InvalidArgumentException("bind6() needs an IPv6 address", address.toString());
    init(AF_INET6);
    // Must precede bind. With 0 the socket also accepts IPv4 peers as mapped addresses.
    setOption(IPPROTO_IPV6, IPV6_V6ONLY, ipV6Only ? 1 : 0);
    if (reuseAddress && Sys::setReuseAddress(_sockfd) != 0) error();
    if (::bind(_sockfd, address.addr(), Sys::SockLen(address.length())) != 0) error(address.toString());
}

void SocketImpl::bind6(const SocketAddress& address, bool reuseAddress, bool ipV6Only)
{
    bind6(address, reuseAddress, false, ipV6Only);
}

void SocketImpl::listen(int backlog)
{
    checkInitialized();
    if (::listen(_sockfd, backlog) != 0) error();
}

StreamSocketImpl* SocketImpl::acceptConnection(SocketAddress& clientAddr)
{
    checkInitialized();
    sockaddr_storage storage{};
    Sys::SockLen length = sizeof storage;
    SocketHandle fd;
    do {
        // accept overwrites length, so each retry starts again from the full buffer size.
        length = sizeof storage;
        fd = Sys::acceptSocket(_sockfd, reinterpret_cast<sockaddr*>(&storage), &length);
    } while (fd == INVALID_SOCKET_HANDLE && Sys::isInterrupted(lastError()));
    if (fd == INVALID_SOCKET_HANDLE) error();
    // The AutoPtr releases the new object if setBlocking throws. duplicate() at the end gives the
    // caller its own reference before the AutoPtr drops its one.
    AutoPtr<StreamSocketImpl> client(new StreamSocketImpl(fd));
    // Winsock hands a non-blocking listener's mode on to the accepted socket; the new object
    // starts out as blocking, so make the handle agree.
    if (!_blocking) client->setBlocking(true);
    clientAddr = toSocketAddress(storage, length);
    return client.duplicate();
}

// ---- closing ---------------------------------------------------------------------------------

void SocketImpl::close()
{
    if (!initialized()) return;
    Sys::closeSocket(_sockfd);
    // Resetting the handle makes a second close, and the destructor's, do nothing.
    _sockfd = INVALID_SOCKET_HANDLE;
}

void SocketImpl::shutdownReceive()
{
    checkInitialized();
    if (::shutdown(_sockfd, Sys::SHUT_RECEIVE) != 0) error();
}

void SocketImpl::shutdownSend()
{
    checkInitialized();
    if (::shutdown(_sockfd, Sys::SHUT_SEND) != 0) error();
}

void SocketImpl::shutdown()
{
    checkInitialized();
    if (::shutdown(_sockfd, Sys::SHUT_BOTH) != 0) error();
}

// ---- data transfer ---------------------------------------------------------------------------

void SocketImpl::checkEmulatedTimeout(const Timespan& timeout, int mode)
{
    // Only a blocking call waits: a non-blocking one must come back at once, with a negative
    // count from a receive that finds nothing.
    if (_isBrokenTimeout && _blocking && timeout.totalMicroseconds() > 0 && !poll(timeout, mode))
        throw TimeoutException();
}

int SocketImpl::sendBytes(const void* buffer, int length, int flags)
{
    checkInitialized();
    checkEmulatedTimeout(_sndTimeout, SELECT_WRITE);
    int rc;
    do {
        // Only a blocking send is retried after a signal. An interrupted non-blocking one goes to
        // sendResult like any failure.
        rc = Sys::sendOnce(_sockfd, buffer, length, flags);
    } while (rc < 0 && _blocking && Sys::isInterrupted(lastError()));
    return sendResult(rc);
}

int SocketImpl::sendPieces(const ByteQueue::Piece* pieces, int count)
{
    // A single piece is sent directly, without filling the vector.
    if (count == 1) return sendBytes(pieces[0].data, int(pieces[0].size));
    // The queue flushes from one thread at a time per connection; the list is only reused.
    static ThreadLocal<SocketBufVec> tBuffers;
    // The per-thread vector is cleared and refilled on each call, so its capacity is reused.
    SocketBufVec& buffers = *tBuffers;
    buffers.clear();
    // The cast only fits the buffer type; sending reads the bytes.
    for (int i = 0; i < count; ++i) buffers.push_back(SocketBuf{const_cast<char*>(pieces[i].data), pieces[i].size});
    return sendBytes(buffers);
}

int SocketImpl::sendResult(int rc)
{
    if (rc >= 0) return rc;
    int err = lastError();
    // A blocking send that would block means the send timeout ran out (POSIX); Winsock
    // reports the same as WSAETIMEDOUT, which the table turns into a TimeoutException too.
    // A non-blocking one simply found no room, like a receive that finds nothing.
    if (Sys::isWouldBlock(err)) {
        // The negative count goes back to the caller, who retries once the socket is writable.
        if (!_blocking) return rc;
        throw TimeoutException(err);
    }
    error(err);
    // Reached only if error() returns, which it does for code 0.
    return rc;
}

int SocketImpl::receiveBytes(void* buffer, int length, int flags)
{
    checkInitialized();
    checkEmulatedTimeout(_recvTimeout, SELECT_READ);
    int rc;
    do {
        rc = Sys::receiveOnce(_sockfd, buffer, length, flags);
    } while (rc < 0 && _blocking && Sys::isInterrupted(lastError()));
    // 0 is the peer's orderly shutdown, returned as a count.
    if (rc >= 0) return rc;
    int err = lastError();
    if (Sys::isWouldBlock(err)) {
        if (!_blocking) return rc;
        throw TimeoutException(err);
    }
    // The receive timeout ran out (Winsock reports it this way).
    if (Sys::isTimedOut(err)) throw TimeoutException(err);
    error(err);
    return rc;
}

int SocketImpl::receiveBytes(Buffer<char>& buffer, int flags, const Timespan& timeout)
{
    // Returns 0 both when nothing arrived within the timeout and when the peer closed.
    if (!poll(timeout, SELECT_READ)) return 0;
    int avail = available();
    // The buffer grows to what is pending, so one read can take all of it. For example, size 100
    // and 300 available gives size 300; a read of 250 then trims it to 250.
    if (buffer.size() < std::size_t(avail)) buffer.resize(std::size_t(avail));
    int rc = receiveBytes(buffer.begin(), int(buffer.size()), flags);
    // A negative count (non-blocking, nothing read) leaves the buffer empty.
    buffer.resize(rc > 0 ? std::size_t(rc) : 0);
    return rc;
}

int SocketImpl::sendBytes(const SocketBufVec& buffers, int flags)
{
    checkInitialized();
    checkEmulatedTimeout(_sndTimeout, SELECT_WRITE);
    int rc;
    do {
        rc = Sys::sendMessage(_sockfd, buffers, nullptr, 0, flags);
    } while (rc < 0 && _blocking && Sys::isInterrupted(lastError()));
    return sendResult(rc);
}

int SocketImpl::receiveBytes(SocketBufVec& buffers, int flags)
{
    checkInitialized();
    checkEmulatedTimeout(_recvTimeout, SELECT_READ);
    int rc;
    do {
        rc = Sys::receiveMessage(_sockfd, buffers, nullptr, nullptr, flags);
    } while (rc < 0 && _blocking && Sys::isInterrupted(lastError()));
    if (rc >= 0) return rc;
    int err = lastError();
    // Same outcome rules as the single-buffer receive: a non-blocking would-block returns the
    // negative count, and a blocking one or a timed-out code throws TimeoutException.
    if (Sys::isWouldBlock(err) && !_blocking) return rc;
    if (Sys::isWouldBlock(err) || Sys::isTimedOut(err)) throw TimeoutException(err);
    error(err);
    return rc;
}

int SocketImpl::sendTo(const SocketBufVec& buffers, const SocketAddress& address, int flags)
{
    // Unlike the connected sends, there is no emulated timeout check here, and a would-block
    // result goes to error() like any other failure.
    checkInitialized();
    int rc;
    do {
        rc = Sys::sendMessage(_sockfd, buffers, address.addr(), Sys::SockLen(address.length()), flags);
    } while (rc < 0 && _blocking && Sys::isInterrupted(lastError()));
    if (rc < 0) error(address.toString());
    return rc;
}

int SocketImpl::sendTo(const void* buffer, int length, const SocketAddress& address, int flags)
{
    // A negative length is clamped to an empty buffer.
    SocketBufVec buffers{SocketBuf{const_cast<void*>(buffer), std::size_t(length > 0 ? length : 0)}};
    return sendTo(buffers, address, flags);
}

int SocketImpl::receiveFrom(SocketBufVec& buffers, SocketAddress& address, int flags)
{
    checkInitialized();
    checkEmulatedTimeout(_recvTimeout, SELECT_READ);
    sockaddr_storage storage{};
    Sys::SockLen length = sizeof storage;
    int rc;
    do {
        length = sizeof storage;
        rc = Sys::receiveMessage(_sockfd, buffers, reinterpret_cast<sockaddr*>(&storage), &length, flags);
    } while (rc < 0 && _blocking && Sys::isInterrupted(lastError()));
    if (rc >= 0) {
        // address changes only when a datagram was received.
        address = toSocketAddress(storage, length);
        return rc;
    }
    int err = lastError();
    if (Sys::isWouldBlock(err) && !_blocking) return rc;
    if (Sys::isWouldBlock(err) || Sys::isTimedOut(err)) throw TimeoutException(err);
    error(err);
    return rc;
}

int SocketImpl::receiveFrom(void* buffer, int length, SocketAddress& address, int flags)
{
    SocketBufVec buffers{SocketBuf{buffer, std::size_t(length > 0 ? length : 0)}};
    return receiveFrom(buffers, address, flags);
}

void SocketImpl::sendUrgent(unsigned char data)
{
    checkInitialized();
    // One out-of-band byte, sent once without retrying after a signal.
    if (Sys::sendOnce(_sockfd, &data, 1, MSG_OOB) < 0) error();
}

int SocketImpl::available()
{
    checkInitialized();
    int count = 0;
    if (Sys::bytesAvailable(_sockfd, count) != 0) error();
    return count;
}

bool SocketImpl::poll(const Timespan& timeout, int mode)
{
    checkInitialized();
    Sys::PollFd pfd{};
    pfd.fd = _sockfd;
    if (mode & SELECT_READ) pfd.events |= Sys::POLL_READ_EVENTS;
    if (mode & SELECT_WRITE) pfd.events |= Sys::POLL_WRITE_EVENTS;
    int rc = Sys::pollHandles(&pfd, 1, timeout);
    if (rc < 0) error();
    // True only when the wait did not time out and some event bit came back. A negative timeout
    // waits without limit.
    return rc > 0 && pfd.revents != 0;
}

// ---- options ---------------------------------------------------------------------------------

void SocketImpl::setSendBufferSize(int size) { setOption(SOL_SOCKET, SO_SNDBUF, size); }

int SocketImpl::getSendBufferSize()
{
    int size = 0;
    getOption(SOL_SOCKET, SO_SNDBUF, size);
    return size;
}

void SocketImpl::setReceiveBufferSize(int size) { setOption(SOL_SOCKET, SO_RCVBUF, size); }

int SocketImpl::getReceiveBufferSize()
{
    int size = 0;
    getOption(SOL_SOCKET, SO_RCVBUF, size);
    return size;
}

void SocketImpl::setSendTimeout(const Timespan& timeout)
{
    checkInitialized();
    if (Sys::setTimeout(_sockfd, SO_SNDTIMEO, timeout) != 0) error();
    // The native option is always set. The stored copy serves the getter and checkEmulatedTimeout
    // when timeouts are emulated.
    if (_isBrokenTimeout) _sndTimeout = timeout;
}

Timespan SocketImpl::getSendTimeout()
{
    checkInitialized();
    // With emulation, the stored value is the one in force, so the native option is not read.
    if (_isBrokenTimeout) return _sndTimeout;
    Timespan timeout;
    if (Sys::getTimeout(_sockfd, SO_SNDTIMEO, timeout) != 0) error();
    return timeout;
}

void SocketImpl::setReceiveTimeout(const Timespan& timeout)
{
    checkInitialized();
    if (Sys::setTimeout(_sockfd, SO_RCVTIMEO, timeout) != 0) error();
    if (_isBrokenTimeout) _recvTimeout = timeout;
}

Timespan SocketImpl::getReceiveTimeout()
{
    checkInitialized();
    // Same rule as getSendTimeout.
    if (_isBrokenTimeout) return _recvTimeout;
    Timespan timeout;
    if (Sys::getTimeout(_sockfd, SO_RCVTIMEO, timeout) != 0) error();
    return timeout;
}

SocketAddress SocketImpl::address()
{
    checkInitialized();
    sockaddr_storage storage{};
    Sys::SockLen length = sizeof storage;
    if (::getsockname(_sockfd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) error();
    return toSocketAddress(storage, length);
}

SocketAddress SocketImpl::peerAddress()
{
    checkInitialized();
    sockaddr_storage storage{};
    Sys::SockLen length = sizeof storage;
    if (::getpeername(_sockfd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) error();
    return toSocketAddress(storage, length);
}

void SocketImpl::setOption(int level, int option, const void* value, int length)
{
    checkInitialized();
    if (Sys::setOption(_sockfd, level, option, value, length) != 0) error();
}

void SocketImpl::getOption(int level, int option, void* value, int& length)
{
    checkInitialized();
    if (Sys::getOption(_sockfd, level, option, value, length) != 0) error();
}

void SocketImpl::setOption(int level, int option, int value) { setOption(level, option, &value, int(sizeof value)); }

void SocketImpl::getOption(int level, int option, int& value)
{
    // Passed in and out: the size of the buffer, then the size the system wrote.
    int length = sizeof value;
    getOption(level, option, &value, length);
}

void SocketImpl::setNoDelay(bool flag) { setOption(IPPROTO_TCP, TCP_NODELAY, flag ? 1 : 0); }

bool SocketImpl::getNoDelay()
{
    int value = 0;
    getOption(IPPROTO_TCP, TCP_NODELAY, value);
    return value != 0;
}

void SocketImpl::setLinger(bool on, int seconds)
{
    linger value{};
    // The casts fit the field types, which differ between Winsock and POSIX.
    value.l_onoff = decltype(value.l_onoff)(on ? 1 : 0);
    value.l_linger = decltype(value.l_linger)(seconds);
    setOption(SOL_SOCKET, SO_LINGER, &value, int(sizeof value));
}

void SocketImpl::getLinger(bool& on, int& seconds)
{
    linger value{};
    int length = sizeof value;
    getOption(SOL_SOCKET, SO_LINGER, &value, length);
    on = value.l_onoff != 0;
    seconds = int(value.l_linger);
}

void SocketImpl::setBlocking(bool flag)
{
    checkInitialized();
    // _blocking is updated only after a successful switch, since error() throws first.
    if (Sys::setNonBlocking(_sockfd, !flag) != 0) error();
    _blocking = flag;
}

// ---- error translation -----------------------------------------------------------------------

int SocketImpl::lastError() { return Sys::lastError(); }

void SocketImpl::error() { error(lastError(), std::string()); }

void SocketImpl::error(const std::string& arg) { error(lastError(), arg); }

void SocketImpl::error(int code) { error(code, std::string()); }

void SocketImpl::error(int code, const std::string& arg)
{
    // Code 0 means no error, so callers may pass an SO_ERROR value unchecked.
    if (code == 0) return;
    const SocketErrorEntry* e = findSocketError(code);
    // An unknown code becomes an IOException whose message is the number itself.
    if (!e) throw IOException(std::to_string(code), arg, code);
    const std::string message = e->message ? e->message : "";
    // The caller's text is kept only for rows that ask for it; for example, the peer address is
    // dropped from a row whose withArgument is false.
    const std::string argument = e->withArgument ? arg : std::string();
    switch (e->errorClass) {
    case SocketErrorClass::IO: throw IOException(message, argument, code);
    case SocketErrorClass::InvalidArgument: throw InvalidArgumentException(message, argument, code);
    case SocketErrorClass::Net: throw NetException(message, argument, code);
    case SocketErrorClass::NotConnected: throw NotConnectedException(message, argument, code);
    case SocketErrorClass::Aborted: throw ConnectionAbortedException(message, argument, code);
    case SocketErrorClass::Reset: throw ConnectionResetException(message, argument, code);
    case SocketErrorClass::Timeout: throw TimeoutException(message, argument, code);
    // This class takes the argument and code only, with no message.
    case SocketErrorClass::Refused: throw ConnectionRefusedException(argument, code);
    }
    // Reached only for an errorClass value that none of the cases above names.
    throw IOException(std::to_string(code), arg, code);
}

} // namespace Tovra::Net

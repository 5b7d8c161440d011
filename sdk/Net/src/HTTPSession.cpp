#include "Tovra/HTTPSession.h"

#include "Tovra/HTTPBufferAllocator.h"
#include "Tovra/NetException.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Net {

namespace {

// How often a wait looks at the cancel flag. Shutting the socket down wakes a waiting call on
// Linux, but not everywhere; the flag is what every platform sees.
constexpr std::chrono::milliseconds CANCEL_CHECK_INTERVAL(100);

} // namespace

HTTPSession::HTTPSession() = default;

HTTPSession::HTTPSession(const StreamSocket& socket) : _socket(socket)
{
}

HTTPSession::HTTPSession(const StreamSocket& socket, bool keepAlive) : _socket(socket), _keepAlive(keepAlive)
{
}

HTTPSession::~HTTPSession()
{
    try {
        close();
    } catch (...) {
    }
    HTTPBufferAllocator::deallocate(_pBuffer);
}

void HTTPSession::setTimeout(const Timespan& timeout)
{
    setTimeout(timeout, timeout, timeout);
}

void HTTPSession::setTimeout(const Timespan& connectionTimeout, const Timespan& sendTimeout, const Timespan& receiveTimeout)
{
    _connectionTimeout = connectionTimeout;
    _sendTimeout = sendTimeout;
    _receiveTimeout = receiveTimeout;
}

bool HTTPSession::connected() const
{
    return _socket.impl()->initialized();
}

HTTPSession::Deadline::Deadline(HTTPSession& session, const Timespan& limit, const std::string& message)
    : _session(session), _had(session._hasDeadline), _previous(session._deadline),
      _previousMessage(session._deadlineMessage)
{
    // A zero timeout stands for none, here as on the socket.
    if (limit.totalMicroseconds() <= 0) return;
    const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(limit.totalMicroseconds());
    if (_had && _previous <= at) return;
    session._hasDeadline = true;
    session._deadline = at;
    session._deadlineMessage = message;
}

HTTPSession::Deadline::~Deadline()
{
    _session._hasDeadline = _had;
    _session._deadline = _previous;
    _session._deadlineMessage = std::move(_previousMessage);
}

void HTTPSession::inheritDeadline(const HTTPSession& from)
{
    _hasDeadline = from._hasDeadline;
    _deadline = from._deadline;
    _deadlineMessage = from._deadlineMessage;
}

Timespan HTTPSession::timeLeft() const
{
    using namespace std::chrono;
    const auto left = duration_cast<microseconds>(_deadline - steady_clock::now());
    if (left.count() <= 0) throwDeadline();
    return Timespan(left.count());
}

void HTTPSession::throwDeadline() const
{
    throw TimeoutException(_deadlineMessage);
}

void HTTPSession::awaitReady(int mode, const Timespan& own)
{
    using Clock = std::chrono::steady_clock;
    // A zero timeout of the socket means no timeout at all.
    auto end = own.totalMicroseconds() > 0 ? Clock::now() + std::chrono::microseconds(own.totalMicroseconds())
                                           : Clock::time_point::max();
    const bool deadlineFirst = _hasDeadline && _deadline <= end;
    if (deadlineFirst) end = _deadline;
    for (;;) {
        checkCancelled();
        const auto now = Clock::now();
        if (now >= end) {
            if (deadlineFirst) throwDeadline();
            throw TimeoutException();
        }
        const auto slice = std::min<Clock::duration>(end - now, CANCEL_CHECK_INTERVAL);
        if (_socket.poll(Timespan(std::chrono::duration_cast<std::chrono::microseconds>(slice).count()), mode)) return;
    }
}

void HTTPSession::checkCancelled() const
{
    if (_cancelled.load()) throw ConnectionAbortedException("Connection aborted");
}

void HTTPSession::cancel() noexcept
{
    std::lock_guard<std::mutex> lock(_cancelMutex);
    _cancelled.store(true);
    // Shutting down, unlike closing, leaves the handle to its owner: a handle closed under a
    // blocked call could be reused by the system for another socket before that call returns.
    try {
        if (_socket.impl()->initialized()) _socket.shutdown();
    } catch (const Exception&) {
        // Not connected yet, or already reset by the peer: the flag stops what comes next.
    }
    if (_pInner) _pInner->cancel();
}

void HTTPSession::setInnerSession(HTTPSession* inner)
{
    std::lock_guard<std::mutex> lock(_cancelMutex);
    _pInner = inner;
    if (inner && _cancelled.load()) inner->cancel();
}

void HTTPSession::replaceSocket(const StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(_cancelMutex);
    _socket = socket;
    // A socket that arrives after a cancel must not carry the exchange on.
    if (_cancelled.load() && _socket.impl()->initialized()) {
        try {
            _socket.shutdown();
        } catch (const Exception&) {
        }
    }
}

void HTTPSession::abort()
{
    try {
        _socket.shutdown();
    } catch (const Exception&) {
        // The peer may be gone already; closing is what matters.
    }
    close();
}

void HTTPSession::close()
{
    {
        std::lock_guard<std::mutex> lock(_cancelMutex);
        _socket.close();
    }
    _pCurrent = _pEnd = _pBuffer;
}

StreamSocket HTTPSession::detachSocket()
{
    StreamSocket old(_socket);
    replaceSocket(StreamSocket());
    return old;
}

void HTTPSession::attachSocket(const StreamSocket& socket)
{
    replaceSocket(socket);
    _pCurrent = _pEnd = _pBuffer;
}

void HTTPSession::drainBuffer(Buffer<char>& buffer)
{
    std::size_t n = std::size_t(buffered());
    buffer.resize(n, false);
    if (n > 0) std::memcpy(buffer.begin(), _pCurrent, n);
    _pCurrent = _pEnd = _pBuffer;
}

void HTTPSession::refill()
{
    if (!_pBuffer) _pBuffer = HTTPBufferAllocator::allocate();
    _pCurrent = _pEnd = _pBuffer;
    int n = receive(_pBuffer, int(HTTPBufferAllocator::BUFFER_SIZE));
    if (n > 0) _pEnd += n;
}

int HTTPSession::get()
{
    if (_pCurrent == _pEnd) refill();
    if (_pCurrent < _pEnd) return std::char_traits<char>::to_int_type(*_pCurrent++);
    return std::char_traits<char>::eof();
}

int HTTPSession::peek()
{
    if (_pCurrent == _pEnd) refill();
    if (_pCurrent < _pEnd) return std::char_traits<char>::to_int_type(*_pCurrent);
    return std::char_traits<char>::eof();
}

int HTTPSession::read(char* buffer, std::streamsize length)
{
    if (_pCurrent < _pEnd) {
        int n = int(std::min<std::streamsize>(_pEnd - _pCurrent, length));
        std::memcpy(buffer, _pCurrent, std::size_t(n));
        _pCurrent += n;
        return n;
    }
    return receive(buffer, int(length));
}

int HTTPSession::write(const char* buffer, std::streamsize length)
{
    try {
        awaitReady(Socket::SELECT_WRITE, _sendTimeout);
        return _socket.sendBytes(buffer, int(length));
    } catch (const Exception&) {
        // Whatever a cancel's shutdown made the call report, the cause is the cancel.
        checkCancelled();
        throw;
    }
}

int HTTPSession::receive(char* buffer, int length)
{
    try {
        awaitReady(Socket::SELECT_READ, _receiveTimeout);
        const int n = _socket.receiveBytes(buffer, length);
        // A cancel wakes the call with the end of the stream, which must not pass for the
        // peer's.
        checkCancelled();
        return n;
    } catch (const Exception& exc) {
        receiveFailed(exc);
    }
}

void HTTPSession::receiveFailed(const Exception& exc)
{
    if (cancelled()) {
        const ConnectionAbortedException aborted("Connection aborted");
        setException(aborted);
        throw aborted;
    }
    setException(exc);
    throw;
}

void HTTPSession::connect(const SocketAddress& address)
{
    Timespan timeout = _connectionTimeout;
    if (_hasDeadline) timeout = std::min(timeout, timeLeft());
    {
        // Starting the attempt never blocks. Under the lock, a cancel either comes first and
        // is seen here, or finds the attempt under way and aborts it with its shutdown.
        std::lock_guard<std::mutex> lock(_cancelMutex);
        checkCancelled();
        _socket.connectNB(address);
    }
    awaitConnected(address, timeout);
    checkCancelled();
    _socket.setReceiveTimeout(_receiveTimeout);
    _socket.setSendTimeout(_sendTimeout);
    _socket.setNoDelay(true);
    _pCurrent = _pEnd = _pBuffer;
}

void HTTPSession::awaitConnected(const SocketAddress& address, const Timespan& timeout)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + microseconds(timeout.totalMicroseconds());
    for (;;) {
        // The attempt goes on between the slices.
        const auto left = std::max(duration_cast<microseconds>(end - steady_clock::now()), microseconds(0));
        try {
            _socket.impl()->finishConnect(address, Timespan(std::min<microseconds>(left, CANCEL_CHECK_INTERVAL).count()));
            return;
        } catch (const TimeoutException&) {
            checkCancelled();
            if (steady_clock::now() < end) continue;
            if (_hasDeadline && steady_clock::now() >= _deadline) throwDeadline();
            throw;
        } catch (const Exception&) {
            checkCancelled();
            throw;
        }
    }
}

void HTTPSession::setException(const Exception& exc)
{
    _pException.reset(exc.clone());
}

} // namespace Tovra::Net

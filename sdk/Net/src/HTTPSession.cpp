#include "Tovra/HTTPSession.h"

#include "Tovra/HTTPBufferAllocator.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Net {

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
    _socket.close();
    _pCurrent = _pEnd = _pBuffer;
}

StreamSocket HTTPSession::detachSocket()
{
    StreamSocket old(_socket);
    _socket = StreamSocket();
    return old;
}

void HTTPSession::attachSocket(const StreamSocket& socket)
{
    _socket = socket;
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
    return _socket.sendBytes(buffer, int(length));
}

int HTTPSession::receive(char* buffer, int length)
{
    try {
        return _socket.receiveBytes(buffer, length);
    } catch (const Exception& exc) {
        setException(exc);
        throw;
    }
}

void HTTPSession::connect(const SocketAddress& address)
{
    _socket.connect(address, _connectionTimeout);
    _socket.setReceiveTimeout(_receiveTimeout);
    _socket.setSendTimeout(_sendTimeout);
    _socket.setNoDelay(true);
    _pCurrent = _pEnd = _pBuffer;
}

void HTTPSession::setException(const Exception& exc)
{
    _pException.reset(exc.clone());
}

} // namespace Tovra::Net

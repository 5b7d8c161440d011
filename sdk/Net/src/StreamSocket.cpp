#include "Tovra/StreamSocket.h"

namespace Tovra::Net {

namespace {

SocketImpl* checkedStreamImpl(SocketImpl* pImpl)
{
    if (!dynamic_cast<StreamSocketImpl*>(pImpl)) throw InvalidArgumentException("Cannot assign incompatible socket");
    return pImpl;
}

} // namespace

StreamSocket::StreamSocket() : Socket(new StreamSocketImpl)
{
    // Socket(SocketImpl*) added a reference to the new object; drop the creator's.
    _pImpl->release();
}

StreamSocket::StreamSocket(const SocketAddress& address) : StreamSocket()
{
    connect(address);
}

StreamSocket::StreamSocket(const Socket& socket) : Socket(checkedStreamImpl(socket.impl())) {}

StreamSocket::StreamSocket(SocketImpl* pImpl) : Socket(checkedStreamImpl(pImpl)) {}

StreamSocket& StreamSocket::operator=(const Socket& socket)
{
    checkedStreamImpl(socket.impl());
    Socket::operator=(socket);
    return *this;
}

} // namespace Tovra::Net

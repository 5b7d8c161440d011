#include "Tovra/StreamSocket.h"

namespace Tovra::Net {

StreamSocket::StreamSocket() : Socket(new StreamSocketImpl)
{
    // Socket(SocketImpl*) added a reference to the new object; drop the creator's.
    _pImpl->release();
}

StreamSocket::StreamSocket(const SocketAddress& address) : StreamSocket()
{
    connect(address);
}

StreamSocket::StreamSocket(const Socket& socket) : Socket(requireImpl<StreamSocketImpl>(socket.impl())) {}

StreamSocket::StreamSocket(SocketImpl* pImpl) : Socket(requireImpl<StreamSocketImpl>(pImpl)) {}

StreamSocket& StreamSocket::operator=(const Socket& socket)
{
    requireImpl<StreamSocketImpl>(socket.impl());
    Socket::operator=(socket);
    return *this;
}

} // namespace Tovra::Net

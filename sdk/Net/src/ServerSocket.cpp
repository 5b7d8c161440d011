#include "Tovra/ServerSocket.h"

namespace Tovra::Net {

ServerSocket::ServerSocket() : Socket(new ServerSocketImpl)
{
    // Socket(SocketImpl*) added a reference to the new object; drop the creator's.
    _pImpl->release();
}

ServerSocket::ServerSocket(const SocketAddress& address, int backlog) : ServerSocket()
{
    _pImpl->bind(address, true);
    _pImpl->listen(backlog);
}

ServerSocket::ServerSocket(std::uint16_t port, int backlog) : ServerSocket(SocketAddress(IPAddress(), port), backlog) {}

ServerSocket::ServerSocket(const Socket& socket) : Socket(requireImpl<ServerSocketImpl>(socket.impl())) {}

ServerSocket& ServerSocket::operator=(const Socket& socket)
{
    requireImpl<ServerSocketImpl>(socket.impl());
    Socket::operator=(socket);
    return *this;
}

void ServerSocket::bind(std::uint16_t port, bool reuseAddress)
{
    _pImpl->bind(SocketAddress(IPAddress(), port), reuseAddress);
}

StreamSocket ServerSocket::acceptConnection(SocketAddress& clientAddr)
{
    AutoPtr<SocketImpl> client(_pImpl->acceptConnection(clientAddr));
    return StreamSocket(client.get());
}

StreamSocket ServerSocket::acceptConnection()
{
    SocketAddress clientAddr;
    return acceptConnection(clientAddr);
}

} // namespace Tovra::Net

// A listening TCP socket.
#pragma once

#include "Tovra/ServerSocketImpl.h"
#include "Tovra/Socket.h"
#include "Tovra/StreamSocket.h"

namespace Tovra::Net {

class ServerSocket : public Socket {
public:
    // A new ServerSocketImpl without a handle.
    ServerSocket();
    // Binds to address with the reuse-address option on, then listens.
    ServerSocket(const SocketAddress& address, int backlog = 64);
    // Binds the IPv4 wildcard and port, then listens.
    explicit ServerSocket(std::uint16_t port, int backlog = 64);
    // Shares the other socket's implementation when it is a ServerSocketImpl; otherwise
    // InvalidArgumentException "Cannot assign incompatible socket".
    ServerSocket(const Socket& socket);
    ServerSocket& operator=(const Socket& socket);

    void bind(const SocketAddress& address, bool reuseAddress = false) { _pImpl->bind(address, reuseAddress); }
    void bind(std::uint16_t port, bool reuseAddress = false);
    void bind6(const SocketAddress& address, bool reuseAddress = false, bool ipV6Only = false)
    {
        _pImpl->bind6(address, reuseAddress, ipV6Only);
    }
    void listen(int backlog = 64) { _pImpl->listen(backlog); }
    StreamSocket acceptConnection(SocketAddress& clientAddr);
    StreamSocket acceptConnection();
};

} // namespace Tovra::Net

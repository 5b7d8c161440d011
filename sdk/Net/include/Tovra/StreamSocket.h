// A TCP connection. The handle is created by the first connect.
#pragma once

#include "Tovra/Socket.h"
#include "Tovra/StreamSocketImpl.h"

namespace Tovra::Net {

class StreamSocket : public Socket {
public:
    StreamSocket();
    // Creates and connects; see connect.
    explicit StreamSocket(const SocketAddress& address);
    // Shares the other socket's implementation when it is a StreamSocketImpl (or derived:
    // TLS, WebSocket); otherwise InvalidArgumentException "Cannot assign incompatible socket".
    StreamSocket(const Socket& socket);
    StreamSocket& operator=(const Socket& socket);
    // Shares pImpl, which must be a StreamSocketImpl (same refusal as above).
    explicit StreamSocket(SocketImpl* pImpl);

    void connect(const SocketAddress& address) { _pImpl->connect(address); }
    void connect(const SocketAddress& address, const Timespan& timeout) { _pImpl->connect(address, timeout); }
    void connectNB(const SocketAddress& address) { _pImpl->connectNB(address); }
    void shutdownReceive() { _pImpl->shutdownReceive(); }
    void shutdownSend() { _pImpl->shutdownSend(); }
    void shutdown() { _pImpl->shutdown(); }
    int sendBytes(const void* buffer, int length, int flags = 0) { return _pImpl->sendBytes(buffer, length, flags); }
    int receiveBytes(void* buffer, int length, int flags = 0) { return _pImpl->receiveBytes(buffer, length, flags); }
    int receiveBytes(Buffer<char>& buffer, const Timespan& timeout = Timespan(100000))
    {
        return _pImpl->receiveBytes(buffer, 0, timeout);
    }
    void sendUrgent(unsigned char data) { _pImpl->sendUrgent(data); }
};

} // namespace Tovra::Net

// The implementation of a TCP stream socket: a blocking send sends every byte or throws.
#pragma once

#include "Tovra/SocketImpl.h"

namespace Tovra::Net {

class StreamSocketImpl : public SocketImpl {
public:
    StreamSocketImpl();
    // Creates the handle for the address family (IPAddress::IPv4 or IPv6).
    explicit StreamSocketImpl(IPAddress::Family family);
    // Takes over an accepted handle.
    explicit StreamSocketImpl(SocketHandle sockfd);

    // Blocking: loops until all bytes are sent, yielding between partial sends. Non-blocking:
    // one send. A length of zero or less sends nothing and returns 0.
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    using SocketImpl::sendBytes;

protected:
    ~StreamSocketImpl() override;
};

} // namespace Tovra::Net

/*
 * Makes a blocking stream send deliver the whole buffer by repeating the base send, yielding
 * between partial sends.
 */
#include "Tovra/StreamSocketImpl.h"

#include "SocketSystem.h"

#include <thread>

namespace Tovra::Net {

StreamSocketImpl::StreamSocketImpl() = default;

StreamSocketImpl::StreamSocketImpl(IPAddress::Family family)
{
    init(family == IPAddress::IPv4 ? AF_INET : AF_INET6);
}

StreamSocketImpl::StreamSocketImpl(SocketHandle sockfd) : SocketImpl(sockfd) {}

StreamSocketImpl::~StreamSocketImpl() = default;

int StreamSocketImpl::sendBytes(const void* buffer, int length, int flags)
{
    // A length of zero or less returns 0 without a system call.
    if (length <= 0) return 0;
    // A non-blocking send returns after one attempt, possibly partial or negative.
    if (!getBlocking()) return SocketImpl::sendBytes(buffer, length, flags);
    const char* p = static_cast<const char*>(buffer);
    int remaining = length;
    for (;;) {
        int sent = SocketImpl::sendBytes(p, remaining, flags);
        p += sent;
        remaining -= sent;
        // Ends only once every byte has gone. A failing base send throws rather than returning.
        if (remaining <= 0) return length;
        // A partial send means the send buffer is full; let the receiver's side catch up.
        std::this_thread::yield();
    }
}

} // namespace Tovra::Net

// POSIX: the errno values of the socket calls and the exceptions they become.
#include "SocketErrors.h"

#include <cerrno>

namespace Tovra::Net {

namespace {

using C = SocketErrorClass;

const SocketErrorEntry TABLE[] = {
    {EINTR, C::IO, "Interrupted", false},
    {EACCES, C::IO, "Permission denied", false},
    {EFAULT, C::IO, "Bad address", false},
    {EINVAL, C::InvalidArgument, nullptr, false},
    {EMFILE, C::IO, "Too many open files", false},
    {EWOULDBLOCK, C::IO, "Operation would block", false},
    {EINPROGRESS, C::IO, "Operation now in progress", false},
    {EALREADY, C::IO, "Operation already in progress", false},
    {ENOTSOCK, C::IO, "Socket operation attempted on non-socket", false},
    {EDESTADDRREQ, C::Net, "Destination address required", false},
    {EMSGSIZE, C::Net, "Message too long", false},
    {EPROTOTYPE, C::Net, "Wrong protocol type", false},
    {ENOPROTOOPT, C::Net, "Protocol not available", false},
    {EPROTONOSUPPORT, C::Net, "Protocol not supported", false},
    {ESOCKTNOSUPPORT, C::Net, "Socket type not supported", false},
    {EOPNOTSUPP, C::Net, "Operation not supported", false},
    {EPFNOSUPPORT, C::Net, "Protocol family not supported", false},
    {EAFNOSUPPORT, C::Net, "Address family not supported", false},
    {EADDRINUSE, C::Net, "Address already in use", true},
    {EADDRNOTAVAIL, C::Net, "Cannot assign requested address", true},
    {ENETDOWN, C::Net, "Network is down", false},
    {ENETUNREACH, C::Net, "Network is unreachable", false},
    {ENETRESET, C::Net, "Network dropped connection on reset", false},
    {ECONNABORTED, C::Aborted, nullptr, false},
    {ECONNRESET, C::Reset, nullptr, false},
    {ENOBUFS, C::IO, "No buffer space available", false},
    {EISCONN, C::Net, "Socket is already connected", false},
    {ENOTCONN, C::Net, "Socket is not connected", false},
    {ESHUTDOWN, C::Net, "Cannot send after socket shutdown", false},
    // Linux reports a send on a connection whose sending side is shut down (by us, or after
    // the peer's reset was already reported) as EPIPE where Winsock says WSAESHUTDOWN.
    {EPIPE, C::Net, "Cannot send after socket shutdown", false},
    {ETIMEDOUT, C::Timeout, nullptr, false},
    {ECONNREFUSED, C::Refused, nullptr, true},
    {EHOSTDOWN, C::Net, "Host is down", true},
    {EHOSTUNREACH, C::Net, "No route to host", true},
};

} // namespace

const SocketErrorEntry* findSocketError(int code)
{
    for (const SocketErrorEntry& e : TABLE)
        if (e.code == code) return &e;
    return nullptr;
}

} // namespace Tovra::Net

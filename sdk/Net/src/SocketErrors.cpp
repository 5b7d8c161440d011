#include "SocketErrors.h"

#include "SocketNative.h"

namespace Tovra::Net {

namespace {

using C = SocketErrorClass;

const SocketErrorEntry SHARED_ROWS[] = {
    {TOVRA_SOCKET_ERROR(EINTR), C::IO, "Interrupted", false},
    {TOVRA_SOCKET_ERROR(EACCES), C::IO, "Permission denied", false},
    {TOVRA_SOCKET_ERROR(EFAULT), C::IO, "Bad address", false},
    {TOVRA_SOCKET_ERROR(EINVAL), C::InvalidArgument, nullptr, false},
    {TOVRA_SOCKET_ERROR(EMFILE), C::IO, "Too many open files", false},
    {TOVRA_SOCKET_ERROR(EWOULDBLOCK), C::IO, "Operation would block", false},
    {TOVRA_SOCKET_ERROR(EINPROGRESS), C::IO, "Operation now in progress", false},
    {TOVRA_SOCKET_ERROR(EALREADY), C::IO, "Operation already in progress", false},
    {TOVRA_SOCKET_ERROR(ENOTSOCK), C::IO, "Socket operation attempted on non-socket", false},
    {TOVRA_SOCKET_ERROR(EDESTADDRREQ), C::Net, "Destination address required", false},
    {TOVRA_SOCKET_ERROR(EMSGSIZE), C::Net, "Message too long", false},
    {TOVRA_SOCKET_ERROR(EPROTOTYPE), C::Net, "Wrong protocol type", false},
    {TOVRA_SOCKET_ERROR(ENOPROTOOPT), C::Net, "Protocol not available", false},
    {TOVRA_SOCKET_ERROR(EPROTONOSUPPORT), C::Net, "Protocol not supported", false},
    {TOVRA_SOCKET_ERROR(ESOCKTNOSUPPORT), C::Net, "Socket type not supported", false},
    {TOVRA_SOCKET_ERROR(EOPNOTSUPP), C::Net, "Operation not supported", false},
    {TOVRA_SOCKET_ERROR(EPFNOSUPPORT), C::Net, "Protocol family not supported", false},
    {TOVRA_SOCKET_ERROR(EAFNOSUPPORT), C::Net, "Address family not supported", false},
    {TOVRA_SOCKET_ERROR(EADDRINUSE), C::Net, "Address already in use", true},
    {TOVRA_SOCKET_ERROR(EADDRNOTAVAIL), C::Net, "Cannot assign requested address", true},
    {TOVRA_SOCKET_ERROR(ENETDOWN), C::Net, "Network is down", false},
    {TOVRA_SOCKET_ERROR(ENETUNREACH), C::Net, "Network is unreachable", false},
    {TOVRA_SOCKET_ERROR(ENETRESET), C::Net, "Network dropped connection on reset", false},
    {TOVRA_SOCKET_ERROR(ECONNABORTED), C::Aborted, nullptr, false},
    {TOVRA_SOCKET_ERROR(ECONNRESET), C::Reset, nullptr, false},
    {TOVRA_SOCKET_ERROR(ENOBUFS), C::IO, "No buffer space available", false},
    {TOVRA_SOCKET_ERROR(EISCONN), C::Net, "Socket is already connected", false},
    {TOVRA_SOCKET_ERROR(ENOTCONN), C::NotConnected, "Socket is not connected", false},
    {TOVRA_SOCKET_ERROR(ESHUTDOWN), C::Net, "Cannot send after socket shutdown", false},
    {TOVRA_SOCKET_ERROR(ETIMEDOUT), C::Timeout, nullptr, false},
    {TOVRA_SOCKET_ERROR(ECONNREFUSED), C::Refused, nullptr, true},
    {TOVRA_SOCKET_ERROR(EHOSTDOWN), C::Net, "Host is down", true},
    {TOVRA_SOCKET_ERROR(EHOSTUNREACH), C::Net, "No route to host", true},
};

const SocketErrorEntry* findIn(std::span<const SocketErrorEntry> rows, int code)
{
    for (const SocketErrorEntry& e : rows)
        if (e.code == code) return &e;
    return nullptr;
}

} // namespace

const SocketErrorEntry* findSocketError(int code)
{
    const SocketErrorEntry* e = findIn(SHARED_ROWS, code);
    return e ? e : findIn(platformSocketErrors(), code);
}

} // namespace Tovra::Net

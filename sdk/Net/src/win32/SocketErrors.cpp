// Win32: the Winsock error codes of the socket calls and the exceptions they become.
#include "SocketErrors.h"

#include <winsock2.h>

namespace Tovra::Net {

namespace {

using C = SocketErrorClass;

const SocketErrorEntry TABLE[] = {
    {WSAEINTR, C::IO, "Interrupted", false},
    {WSAEACCES, C::IO, "Permission denied", false},
    {WSAEFAULT, C::IO, "Bad address", false},
    {WSAEINVAL, C::InvalidArgument, nullptr, false},
    {WSAEMFILE, C::IO, "Too many open files", false},
    {WSAEWOULDBLOCK, C::IO, "Operation would block", false},
    {WSAEINPROGRESS, C::IO, "Operation now in progress", false},
    {WSAEALREADY, C::IO, "Operation already in progress", false},
    {WSAENOTSOCK, C::IO, "Socket operation attempted on non-socket", false},
    {WSAEDESTADDRREQ, C::Net, "Destination address required", false},
    {WSAEMSGSIZE, C::Net, "Message too long", false},
    {WSAEPROTOTYPE, C::Net, "Wrong protocol type", false},
    {WSAENOPROTOOPT, C::Net, "Protocol not available", false},
    {WSAEPROTONOSUPPORT, C::Net, "Protocol not supported", false},
    {WSAESOCKTNOSUPPORT, C::Net, "Socket type not supported", false},
    {WSAEOPNOTSUPP, C::Net, "Operation not supported", false},
    {WSAEPFNOSUPPORT, C::Net, "Protocol family not supported", false},
    {WSAEAFNOSUPPORT, C::Net, "Address family not supported", false},
    {WSAEADDRINUSE, C::Net, "Address already in use", true},
    {WSAEADDRNOTAVAIL, C::Net, "Cannot assign requested address", true},
    {WSAENETDOWN, C::Net, "Network is down", false},
    {WSAENETUNREACH, C::Net, "Network is unreachable", false},
    {WSAENETRESET, C::Net, "Network dropped connection on reset", false},
    {WSAECONNABORTED, C::Aborted, nullptr, false},
    {WSAECONNRESET, C::Reset, nullptr, false},
    {WSAENOBUFS, C::IO, "No buffer space available", false},
    {WSAEISCONN, C::Net, "Socket is already connected", false},
    {WSAENOTCONN, C::Net, "Socket is not connected", false},
    {WSAESHUTDOWN, C::Net, "Cannot send after socket shutdown", false},
    {WSAETIMEDOUT, C::Timeout, nullptr, false},
    {WSAECONNREFUSED, C::Refused, nullptr, true},
    {WSAEHOSTDOWN, C::Net, "Host is down", true},
    {WSAEHOSTUNREACH, C::Net, "No route to host", true},
    {WSASYSNOTREADY, C::Net, "Net subsystem not ready", false},
    {WSANOTINITIALISED, C::Net, "Net subsystem not initialized", false},
};

} // namespace

const SocketErrorEntry* findSocketError(int code)
{
    for (const SocketErrorEntry& e : TABLE)
        if (e.code == code) return &e;
    return nullptr;
}

} // namespace Tovra::Net

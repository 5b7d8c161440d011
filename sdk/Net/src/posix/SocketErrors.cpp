// POSIX: the error translation rows that only the errno values of the socket calls need.
#include "SocketErrors.h"

#include <cerrno>

namespace Tovra::Net {

std::span<const SocketErrorEntry> platformSocketErrors()
{
    static const SocketErrorEntry ROWS[] = {
        // Linux reports a send on a connection whose sending side is shut down (by us, or
        // after the peer's reset was already reported) as EPIPE where Winsock says
        // WSAESHUTDOWN.
        {EPIPE, SocketErrorClass::Net, "Cannot send after socket shutdown", false},
    };
    return ROWS;
}

} // namespace Tovra::Net

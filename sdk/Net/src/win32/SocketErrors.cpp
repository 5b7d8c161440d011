// Win32: the error translation rows that only Winsock has (its start-up state).
#include "SocketErrors.h"

#include <winsock2.h>

namespace Tovra::Net {

std::span<const SocketErrorEntry> platformSocketErrors()
{
    static const SocketErrorEntry ROWS[] = {
        {WSASYSNOTREADY, SocketErrorClass::Net, "Net subsystem not ready", false},
        {WSANOTINITIALISED, SocketErrorClass::Net, "Net subsystem not initialized", false},
    };
    return ROWS;
}

} // namespace Tovra::Net

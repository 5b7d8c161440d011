// The translation of native socket error codes into the network exception classes. The
// rows both platforms share are in src/SocketErrors.cpp, written with TOVRA_SOCKET_ERROR from
// the platform's SocketNative.h (Winsock names its codes as the errno names with a "WSA"
// prefix); the rows only one platform has are in its own SocketErrors.cpp.
// SocketImpl::error throws what the table says.
#pragma once

#include <span>

namespace Tovra::Net {

enum class SocketErrorClass { IO, InvalidArgument, Net, NotConnected, Aborted, Reset, Timeout, Refused };

struct SocketErrorEntry {
    int code;
    SocketErrorClass errorClass;
    const char* message; // null: the exception carries no message of its own
    bool withArgument;   // the caller's text (usually the peer address) is appended
};

// The table row for a native code, or null for a code the table does not name.
const SocketErrorEntry* findSocketError(int code);

// The rows of this platform alone (src/win32, src/posix SocketErrors.cpp).
std::span<const SocketErrorEntry> platformSocketErrors();

} // namespace Tovra::Net

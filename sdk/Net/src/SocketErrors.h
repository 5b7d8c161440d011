// The translation of native socket error codes into the network exception classes. The
// table itself is the platform's (src/win32, src/posix SocketErrors.cpp); SocketImpl::error
// throws what it says.
#pragma once

namespace Tovra::Net {

enum class SocketErrorClass { IO, InvalidArgument, Net, Aborted, Reset, Timeout, Refused };

struct SocketErrorEntry {
    int code;
    SocketErrorClass errorClass;
    const char* message; // null: the exception carries no message of its own
    bool withArgument;   // the caller's text (usually the peer address) is appended
};

// The table row for a native code, or null for a code the table does not name.
const SocketErrorEntry* findSocketError(int code);

} // namespace Tovra::Net

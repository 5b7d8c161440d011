// The few platform types that the socket classes' interfaces need. Everything else about
// the platform stays in src/win32 and src/posix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sockaddr;

namespace Tovra::Net {

#ifdef _WIN32
using SocketHandle = std::uintptr_t; // SOCKET
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = ~SocketHandle(0);
#else
using SocketHandle = int;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;
#endif

// One piece of a scatter/gather transfer.
struct SocketBuf {
    void* data;
    std::size_t size;
};
using SocketBufVec = std::vector<SocketBuf>;

// Starts the platform's socket library (Winsock 2.2) once per process; called during static
// initialisation by the library itself and harmless to call again. Throws NetException
// "Failed to initialize network subsystem" when the library cannot start.
void initializeNetwork();

} // namespace Tovra::Net

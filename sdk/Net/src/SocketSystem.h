// The socket calls whose shape differs between Winsock and POSIX, declared once. Each of
// src/win32 and src/posix implements them in SocketSystem.cpp over its own SocketNative.h,
// which also supplies the native headers, SockLen, PollFd and the error and event constants.
//
// Every function returns the system call's result (negative on failure, the code then being
// lastError()); none of them throws.
#pragma once

#include "SocketNative.h"

#include "Tovra/SocketDefs.h"
#include "Tovra/Timespan.h"

#include <climits>
#include <cstddef>

namespace Tovra::Net::Sys {

// The calling thread's last socket error (WSAGetLastError or errno).
int lastError();

// A new socket that child processes do not inherit.
SocketHandle openSocket(int af, int type, int protocol);
// One accept; the new handle is not inherited by child processes either.
SocketHandle acceptSocket(SocketHandle fd, sockaddr* address, SockLen* length);
int closeSocket(SocketHandle fd);

int setNonBlocking(SocketHandle fd, bool nonBlocking);
// The number of bytes readable without blocking.
int bytesAvailable(SocketHandle fd, int& count);

// One send; never raises SIGPIPE.
int sendOnce(SocketHandle fd, const void* data, int length, int flags);
int receiveOnce(SocketHandle fd, void* data, int length, int flags);
// Scatter/gather transfers; to may be null for a connected socket, from and fromLength may be
// null when the sender's address is not wanted.
int sendMessage(SocketHandle fd, const SocketBufVec& buffers, const sockaddr* to, SockLen toLength, int flags);
int receiveMessage(SocketHandle fd, SocketBufVec& buffers, sockaddr* from, SockLen* fromLength, int flags);

int setOption(SocketHandle fd, int level, int option, const void* value, int length);
int getOption(SocketHandle fd, int level, int option, void* value, int& length);
// SO_RCVTIMEO / SO_SNDTIMEO in the platform's own representation.
int setTimeout(SocketHandle fd, int option, const Timespan& timeout);
int getTimeout(SocketHandle fd, int option, Timespan& timeout);
// The option a listening socket sets so that no other program can take over its port.
int setReuseAddress(SocketHandle fd);

// Waits on the descriptors; a negative timeout waits without limit. An interrupted wait is
// repeated with the time that remains.
int pollHandles(PollFd* fds, std::size_t count, const Timespan& timeout);
// Waits for a non-blocking connect to finish: > 0 done (successfully or not), 0 timed out.
int waitConnected(SocketHandle fd, const Timespan& timeout);

// Whether the socket timeout options cannot be trusted and are enforced by polling instead.
bool timeoutsEmulated();

// The milliseconds of a wait, truncated and clamped to the range of int; a negative span is
// -1, which waits without limit.
inline int toWaitMilliseconds(const Timespan& timeout)
{
    if (timeout.totalMicroseconds() < 0) return -1;
    Timespan::TimeDiff ms = timeout.totalMilliseconds();
    return ms > INT_MAX ? INT_MAX : int(ms);
}

} // namespace Tovra::Net::Sys

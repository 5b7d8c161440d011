// Win32: the Winsock 2 headers and the types and constants the portable socket code names.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

// The native code of a socket error named by its errno name: Winsock's is the same name with
// the prefix "WSA" (WSAEINTR, WSAECONNRESET, ...). The name is pasted before it could expand,
// so the C library's own, different E-constants never take its place.
#define TOVRA_SOCKET_ERROR(name) WSA##name

namespace Tovra::Net::Sys {

using SockLen = int;
using PollFd = WSAPOLLFD;

// WSAPoll refuses POLLPRI; POLLIN already covers normal and priority-band data.
inline constexpr short POLL_READ_EVENTS = POLLRDNORM | POLLRDBAND;
inline constexpr short POLL_WRITE_EVENTS = POLLWRNORM;

inline constexpr int SHUT_RECEIVE = SD_RECEIVE;
inline constexpr int SHUT_SEND = SD_SEND;
inline constexpr int SHUT_BOTH = SD_BOTH;

inline bool isInterrupted(int err) { return err == WSAEINTR; }
inline bool isWouldBlock(int err) { return err == WSAEWOULDBLOCK; }
inline bool isInProgress(int err) { return err == WSAEINPROGRESS; }
inline bool isTimedOut(int err) { return err == WSAETIMEDOUT; }

} // namespace Tovra::Net::Sys

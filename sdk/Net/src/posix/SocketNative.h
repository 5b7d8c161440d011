// POSIX: the native socket headers and the types and constants the portable socket code names.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

// The native code of a socket error named by its errno name (EINTR, ECONNRESET, ...).
#define TOVRA_SOCKET_ERROR(name) name

namespace Tovra::Net::Sys {

using SockLen = socklen_t;
using PollFd = struct pollfd;

inline constexpr short POLL_READ_EVENTS = POLLIN | POLLPRI;
inline constexpr short POLL_WRITE_EVENTS = POLLOUT;

inline constexpr int SHUT_RECEIVE = SHUT_RD;
inline constexpr int SHUT_SEND = SHUT_WR;
inline constexpr int SHUT_BOTH = SHUT_RDWR;

inline bool isInterrupted(int err) { return err == EINTR; }
inline bool isWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }
inline bool isInProgress(int err) { return err == EINPROGRESS; }
inline bool isTimedOut(int err) { return err == ETIMEDOUT; }

} // namespace Tovra::Net::Sys

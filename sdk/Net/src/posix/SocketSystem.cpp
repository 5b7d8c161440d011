// POSIX: the socket calls over the BSD socket interface, poll, fcntl and ioctl.
#include "SocketSystem.h"

#include <chrono>
#include <sys/uio.h>
#include <vector>

namespace Tovra::Net::Sys {

int lastError() { return errno; }

SocketHandle openSocket(int af, int type, int protocol)
{
    // SOCK_CLOEXEC sets close-on-exec in the same call, so a child started with exec never
    // inherits the socket, even if another thread forks in between.
    return ::socket(af, type | SOCK_CLOEXEC, protocol);
}

SocketHandle acceptSocket(SocketHandle fd, sockaddr* address, SockLen* length)
{
    // accept4 gives the accepted socket the same close-on-exec flag atomically, as openSocket does
    // for its own sockets.
    return ::accept4(fd, address, length, SOCK_CLOEXEC);
}

int closeSocket(SocketHandle fd) { return ::close(fd); }

int setNonBlocking(SocketHandle fd, bool nonBlocking)
{
    // Read-modify-write keeps the other file status flags; a failing F_GETFL returns its -1
    // unchanged and nothing is set.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return flags;
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags);
}

int bytesAvailable(SocketHandle fd, int& count)
{
    // Zeroed first so a caller that ignores a failed ioctl reads 0 bytes available.
    count = 0;
    return ::ioctl(fd, FIONREAD, &count);
}

int sendOnce(SocketHandle fd, const void* data, int length, int flags)
{
    // A peer that reset the connection must give an error, not kill the process.
    return int(::send(fd, data, std::size_t(length), flags | MSG_NOSIGNAL));
}

int receiveOnce(SocketHandle fd, void* data, int length, int flags)
{
    return int(::recv(fd, data, std::size_t(length), flags));
}

namespace {

// One iovec per buffer, pointing at the caller's memory; the vector must stay alive until sendmsg
// or recvmsg returns, which the callers' locals ensure.
std::vector<iovec> toIovecs(const SocketBufVec& buffers)
{
    std::vector<iovec> iov(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) iov[i] = iovec{buffers[i].data, buffers[i].size};
    return iov;
}

} // namespace

int sendMessage(SocketHandle fd, const SocketBufVec& buffers, const sockaddr* to, SockLen toLength, int flags)
{
    std::vector<iovec> iov = toIovecs(buffers);
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(to);
    // Without a destination the name length is 0, as a connected socket requires.
    msg.msg_namelen = to ? toLength : 0;
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    return int(::sendmsg(fd, &msg, flags | MSG_NOSIGNAL));
}

int receiveMessage(SocketHandle fd, SocketBufVec& buffers, sockaddr* from, SockLen* fromLength, int flags)
{
    std::vector<iovec> iov = toIovecs(buffers);
    msghdr msg{};
    msg.msg_name = from;
    // fromLength is in and out: the address buffer's capacity goes in, and the address's real
    // length comes back only when recvmsg succeeds.
    msg.msg_namelen = fromLength ? *fromLength : 0;
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    int rc = int(::recvmsg(fd, &msg, flags));
    if (rc >= 0 && fromLength) *fromLength = msg.msg_namelen;
    return rc;
}

int setOption(SocketHandle fd, int level, int option, const void* value, int length)
{
    return ::setsockopt(fd, level, option, value, SockLen(length));
}

int getOption(SocketHandle fd, int level, int option, void* value, int& length)
{
    SockLen len = SockLen(length);
    int rc = ::getsockopt(fd, level, option, value, &len);
    length = int(len);
    return rc;
}

int setTimeout(SocketHandle fd, int option, const Timespan& timeout)
{
    // Whole milliseconds, as on Windows.
    const Timespan::TimeDiff ms = timeout.totalMilliseconds();
    timeval tv{};
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t(ms % 1000 * 1000);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

int getTimeout(SocketHandle fd, int option, Timespan& timeout)
{
    timeval tv{};
    SockLen len = sizeof tv;
    int rc = ::getsockopt(fd, SOL_SOCKET, option, &tv, &len);
    if (rc == 0) timeout = Timespan(long(tv.tv_sec), long(tv.tv_usec));
    return rc;
}

int setReuseAddress(SocketHandle fd)
{
    int one = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

int pollHandles(PollFd* fds, std::size_t count, const Timespan& timeout)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout waits without limit. Otherwise, after EINTR the poll resumes with what is
    // left of the steady-clock deadline, e.g. 5 s interrupted after 2 s waits about 3 s more; an
    // overrun clamps to 0, so one last poll checks without waiting.
    const bool unlimited = timeout.totalMicroseconds() < 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(unlimited ? 0 : timeout.totalMicroseconds());
    Timespan remaining = timeout;
    for (;;) {
        int rc = ::poll(fds, nfds_t(count), toWaitMilliseconds(remaining));
        if (rc >= 0 || errno != EINTR) return rc;
        if (!unlimited) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            remaining = Timespan(left > 0 ? left : 0);
        }
    }
}

int waitConnected(SocketHandle fd, const Timespan& timeout)
{
    // Both read and write interest are passed, and poll's result is returned as is, so 0 means the
    // timeout passed.
    PollFd pfd{fd, short(POLL_READ_EVENTS | POLL_WRITE_EVENTS), 0};
    return pollHandles(&pfd, 1, timeout);
}

bool timeoutsEmulated() { return false; }

} // namespace Tovra::Net::Sys

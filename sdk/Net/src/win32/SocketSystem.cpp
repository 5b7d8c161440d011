// Win32: the socket calls over Winsock 2, WSAPoll, select and ioctlsocket.
#include "SocketSystem.h"

#include <vector>

namespace Tovra::Net::Sys {

int lastError() { return WSAGetLastError(); }

namespace {

void stopInheritance(SocketHandle fd)
{
    // Best effort: a socket that a launched client program inherited would keep the
    // connection (or the listening port) alive after we closed it.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
}

std::vector<WSABUF> toWsaBufs(const SocketBufVec& buffers)
{
    std::vector<WSABUF> bufs(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        bufs[i].buf = static_cast<char*>(buffers[i].data);
        bufs[i].len = ULONG(buffers[i].size);
    }
    return bufs;
}

} // namespace

SocketHandle openSocket(int af, int type, int protocol)
{
    SOCKET fd = ::WSASocketW(af, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    // Windows 7 before SP1 does not know the flag.
    if (fd == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
        fd = ::WSASocketW(af, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (fd != INVALID_SOCKET) stopInheritance(fd);
    }
    return fd;
}

SocketHandle acceptSocket(SocketHandle fd, sockaddr* address, SockLen* length)
{
    SOCKET client = ::accept(fd, address, length);
    if (client != INVALID_SOCKET) stopInheritance(client);
    return client;
}

int closeSocket(SocketHandle fd) { return ::closesocket(fd); }

int setNonBlocking(SocketHandle fd, bool nonBlocking)
{
    u_long arg = nonBlocking ? 1 : 0;
    return ::ioctlsocket(fd, FIONBIO, &arg);
}

int bytesAvailable(SocketHandle fd, int& count)
{
    u_long n = 0;
    int rc = ::ioctlsocket(fd, FIONREAD, &n);
    count = int(n);
    return rc;
}

int sendOnce(SocketHandle fd, const void* data, int length, int flags)
{
    return ::send(fd, static_cast<const char*>(data), length, flags);
}

int receiveOnce(SocketHandle fd, void* data, int length, int flags)
{
    return ::recv(fd, static_cast<char*>(data), length, flags);
}

int sendMessage(SocketHandle fd, const SocketBufVec& buffers, const sockaddr* to, SockLen toLength, int flags)
{
    std::vector<WSABUF> bufs = toWsaBufs(buffers);
    DWORD sent = 0;
    int rc = ::WSASendTo(fd, bufs.data(), DWORD(bufs.size()), &sent, DWORD(flags), to, to ? toLength : 0,
                         nullptr, nullptr);
    return rc == 0 ? int(sent) : SOCKET_ERROR;
}

int receiveMessage(SocketHandle fd, SocketBufVec& buffers, sockaddr* from, SockLen* fromLength, int flags)
{
    std::vector<WSABUF> bufs = toWsaBufs(buffers);
    DWORD received = 0;
    DWORD inOutFlags = DWORD(flags);
    int rc = ::WSARecvFrom(fd, bufs.data(), DWORD(bufs.size()), &received, &inOutFlags, from, fromLength,
                           nullptr, nullptr);
    return rc == 0 ? int(received) : SOCKET_ERROR;
}

int setOption(SocketHandle fd, int level, int option, const void* value, int length)
{
    return ::setsockopt(fd, level, option, static_cast<const char*>(value), length);
}

int getOption(SocketHandle fd, int level, int option, void* value, int& length)
{
    return ::getsockopt(fd, level, option, static_cast<char*>(value), &length);
}

int setTimeout(SocketHandle fd, int option, const Timespan& timeout)
{
    DWORD ms = DWORD(timeout.totalMilliseconds());
    return ::setsockopt(fd, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms);
}

int getTimeout(SocketHandle fd, int option, Timespan& timeout)
{
    DWORD ms = 0;
    int len = sizeof ms;
    int rc = ::getsockopt(fd, SOL_SOCKET, option, reinterpret_cast<char*>(&ms), &len);
    if (rc == 0) timeout = Timespan(Timespan::TimeDiff(ms) * Timespan::MILLISECONDS);
    return rc;
}

int setReuseAddress(SocketHandle fd)
{
    // SO_REUSEADDR on Windows would let another program bind the same port and steal our
    // connections; exclusive use is the safe way to restart a listener promptly.
    BOOL one = TRUE;
    return ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
}

int pollHandles(PollFd* fds, std::size_t count, const Timespan& timeout)
{
    // WSAPoll is not interrupted by signals, so there is nothing to repeat.
    return ::WSAPoll(fds, ULONG(count), toWaitMilliseconds(timeout));
}

int waitConnected(SocketHandle fd, const Timespan& timeout)
{
    // WSAPoll does not report a failed connect on Windows releases before 10 2004 (the wait
    // runs into its timeout); select reports it in the exception set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(fd, &writable);
    FD_SET(fd, &failed);
    timeval tv{};
    timeval* ptv = nullptr;
    if (timeout.totalMicroseconds() >= 0) {
        tv.tv_sec = long(timeout.totalSeconds());
        tv.tv_usec = long(timeout.useconds());
        ptv = &tv;
    }
    return ::select(0, nullptr, &writable, &failed, ptv);
}

bool timeoutsEmulated()
{
    // GetVersionEx reports 6.2 to programs without a compatibility manifest; ntdll tells
    // the truth. Socket timeout options are unreliable before Windows 8 (6.2).
    static const bool emulated = [] {
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        FARPROC proc = ntdll ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
        if (!proc) return false;
        auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(proc));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (rtlGetVersion(&info) != 0) return false;
        return info.dwMajorVersion <= 5 || (info.dwMajorVersion == 6 && info.dwMinorVersion <= 1);
    }();
    return emulated;
}

} // namespace Tovra::Net::Sys

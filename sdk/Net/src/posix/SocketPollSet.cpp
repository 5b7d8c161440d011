// POSIX (Linux): the poll set over epoll. The registration lives in the kernel, so a wait costs
// what is ready rather than what is registered: a tunnel with hundreds of idle connections
// polls many times a second, and poll(2) would walk every descriptor each time.
#include "Tovra/SocketPollSet.h"

#include "PollSetChanges.h"
#include "SocketSystem.h"
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <vector>

namespace Tovra::Net {

namespace {

std::uint32_t toEvents(int mode)
{
    std::uint32_t events = 0;
    if (mode & Socket::SELECT_READ) events |= EPOLLIN | EPOLLPRI | EPOLLRDHUP;
    if (mode & Socket::SELECT_WRITE) events |= EPOLLOUT;
    return events;
}

int toModes(std::uint32_t revents)
{
    int mode = 0;
    if (revents & (EPOLLIN | EPOLLPRI | EPOLLRDHUP | EPOLLHUP)) mode |= Socket::SELECT_READ;
    if (revents & EPOLLOUT) mode |= Socket::SELECT_WRITE;
    if (revents & EPOLLERR) mode |= Socket::SELECT_ERROR;
    return mode;
}

} // namespace

// Changes are collected under the lock and handed to the kernel at the start of the next poll,
// so a poll already waiting in another thread keeps the set it started with.
class SocketPollSet::Impl {
public:
    Impl() : _epoll(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (_epoll < 0) throw SystemException("Cannot create epoll instance", errno);
    }
    ~Impl() { ::close(_epoll); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void add(const Socket& socket, int mode)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _changes.add(socket, mode);
    }
    // A removal reaches the kernel at once, while the caller's reference keeps the descriptor
    // open: deferred to the next poll, it would meet a descriptor that the last owner may have
    // closed meanwhile, or whose number a new socket already has. A poll waiting meanwhile
    // drops the socket's events, since it is no longer among the set's sockets.
    void remove(const Socket& socket)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const SocketHandle fd = socket.sockfd();
        if (_registered.erase(fd)) control(EPOLL_CTL_DEL, fd, 0);
        _changes.remove(socket);
        _changes.removed.erase(fd);
        _updateMap.erase(fd);
    }
    void update(const Socket& socket, int mode)
    {
        // Only sockets that have been through a poll; one still pending keeps its mode.
        std::lock_guard<std::mutex> lock(_mutex);
        SocketHandle fd = socket.sockfd();
        if (_registered.count(fd) && !_changes.removed.count(fd) && !_changes.added.count(fd)) _updateMap[fd] = mode;
    }
    bool has(const Socket& socket) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changes.has(socket);
    }
    bool empty() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changes.sockets.empty();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (SocketHandle fd : _registered) control(EPOLL_CTL_DEL, fd, 0);
        _registered.clear();
        _changes.clear();
        _updateMap.clear();
    }
    SocketModeMap poll(const Timespan& timeout)
    {
        const std::size_t count = applyPending();
        if (count == 0) return {};
        std::vector<epoll_event> events(count);
        const int rc = wait(events, timeout);
        if (rc < 0) SocketImpl::error();
        SocketModeMap result;
        std::lock_guard<std::mutex> lock(_mutex);
        for (int i = 0; i < rc; ++i) {
            auto it = _changes.sockets.find(SocketHandle(events[std::size_t(i)].data.fd));
            if (it != _changes.sockets.end()) result[it->second] |= toModes(events[std::size_t(i)].events);
        }
        return result;
    }

private:
    // Descriptors can be closed and their numbers reused behind the set's back (the kernel
    // forgets a closed descriptor by itself): an ADD that finds the number taken becomes a MOD,
    // a MOD that finds it gone becomes an ADD, and a failing DEL only means it is gone already.
    void control(int op, SocketHandle fd, int mode)
    {
        epoll_event event{};
        event.events = toEvents(mode);
        event.data.fd = fd;
        if (::epoll_ctl(_epoll, op, fd, &event) == 0 || op == EPOLL_CTL_DEL) return;
        if (op == EPOLL_CTL_ADD && errno == EEXIST) ::epoll_ctl(_epoll, EPOLL_CTL_MOD, fd, &event);
        if (op == EPOLL_CTL_MOD && errno == ENOENT) ::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event);
    }

    std::size_t applyPending()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (SocketHandle fd : _changes.removed) {
            if (_registered.erase(fd)) control(EPOLL_CTL_DEL, fd, 0);
        }
        _changes.removed.clear();
        for (const auto& [fd, mode] : _changes.added) {
            control(_registered.insert(fd).second ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, mode);
        }
        _changes.added.clear();
        for (const auto& [fd, mode] : _updateMap) control(EPOLL_CTL_MOD, fd, mode);
        _updateMap.clear();
        return _registered.size();
    }

    // An interrupted wait is resumed with the time that remains.
    int wait(std::vector<epoll_event>& events, const Timespan& timeout)
    {
        using Clock = std::chrono::steady_clock;
        const bool unlimited = timeout.totalMicroseconds() < 0;
        const auto deadline = Clock::now() + std::chrono::microseconds(unlimited ? 0 : timeout.totalMicroseconds());
        Timespan remaining = timeout;
        for (;;) {
            int rc = ::epoll_wait(_epoll, events.data(), int(events.size()), Sys::toWaitMilliseconds(remaining));
            if (rc >= 0 || errno != EINTR) return rc;
            if (!unlimited) {
                auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
                remaining = Timespan(left > 0 ? left : 0);
            }
        }
    }

    int _epoll;
    mutable std::mutex _mutex;
    PollSetChanges _changes;
    std::set<SocketHandle> _registered;
    std::map<SocketHandle, int> _updateMap;
};

SocketPollSet::SocketPollSet() : _pImpl(std::make_unique<Impl>()) {}
SocketPollSet::~SocketPollSet() = default;
void SocketPollSet::add(const Socket& socket, int mode) { _pImpl->add(socket, mode); }
void SocketPollSet::remove(const Socket& socket) { _pImpl->remove(socket); }
void SocketPollSet::update(const Socket& socket, int mode) { _pImpl->update(socket, mode); }
bool SocketPollSet::has(const Socket& socket) const { return _pImpl->has(socket); }
bool SocketPollSet::empty() const { return _pImpl->empty(); }
void SocketPollSet::clear() { _pImpl->clear(); }
SocketPollSet::SocketModeMap SocketPollSet::poll(const Timespan& timeout) { return _pImpl->poll(timeout); }

} // namespace Tovra::Net

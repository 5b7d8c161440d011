// Win32: the poll set over WSAPoll. Each poll hands the system a copy of the handle list.
#include "Tovra/SocketPollSet.h"

#include "PollSetChanges.h"
#include "SocketSystem.h"

#include "Tovra/NetException.h"

#include <algorithm>
#include <set>
#include <vector>

namespace Tovra::Net {

namespace {

short toEvents(int mode)
{
    short events = 0;
    if (mode & Socket::SELECT_READ) events |= Sys::POLL_READ_EVENTS;
    if (mode & Socket::SELECT_WRITE) events |= Sys::POLL_WRITE_EVENTS;
    return events;
}

int toModes(short revents)
{
    int mode = 0;
    if (revents & (Sys::POLL_READ_EVENTS | POLLHUP)) mode |= Socket::SELECT_READ;
    if (revents & Sys::POLL_WRITE_EVENTS) mode |= Socket::SELECT_WRITE;
    if (revents & (POLLERR | POLLNVAL)) mode |= Socket::SELECT_ERROR;
    return mode;
}

} // namespace

class SocketPollSet::Impl {
public:
    void add(const Socket& socket, int mode)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _changes.add(socket, mode);
    }

    void remove(const Socket& socket)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _changes.remove(socket);
    }

    void update(const Socket& socket, int mode)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = findDescriptor(socket.sockfd());
        if (it != _pollfds.end()) it->events = toEvents(mode);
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
        _changes.clear();
        _pollfds.clear();
    }

    SocketModeMap poll(const Timespan& timeout)
    {
        // The wait works on a copy: other threads may change the set meanwhile, and their
        // changes are meant for the next poll.
        std::vector<Sys::PollFd> fds = applyPending();
        if (fds.empty()) return {};
        int rc = Sys::pollHandles(fds.data(), fds.size(), timeout);
        if (rc < 0) SocketImpl::error();
        SocketModeMap result;
        if (rc == 0) return result;
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Sys::PollFd& pfd : fds) {
            if (!pfd.revents) continue;
            auto it = _changes.sockets.find(pfd.fd);
            if (it != _changes.sockets.end()) result[it->second] |= toModes(pfd.revents);
        }
        return result;
    }

private:
    std::vector<Sys::PollFd>::iterator findDescriptor(SocketHandle fd)
    {
        return std::find_if(_pollfds.begin(), _pollfds.end(), [fd](const Sys::PollFd& p) { return p.fd == fd; });
    }

    std::vector<Sys::PollFd> applyPending()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_changes.removed.empty()) {
            std::erase_if(_pollfds, [this](const Sys::PollFd& p) { return _changes.removed.count(p.fd) != 0; });
            _changes.removed.clear();
        }
        for (const auto& [fd, mode] : _changes.added) {
            // Adding a socket that is already polled changes its events instead of polling
            // the handle twice.
            auto it = findDescriptor(fd);
            if (it != _pollfds.end()) {
                it->events = toEvents(mode);
            } else {
                Sys::PollFd pfd{};
                pfd.fd = fd;
                pfd.events = toEvents(mode);
                _pollfds.push_back(pfd);
            }
        }
        _changes.added.clear();
        return _pollfds;
    }

    mutable std::mutex _mutex;
    PollSetChanges _changes;
    std::vector<Sys::PollFd> _pollfds;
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

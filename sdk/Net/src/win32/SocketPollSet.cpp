// Win32: the poll set over WSAPoll. Each poll hands the system a copy of the handle list.
#include "Tovra/SocketPollSet.h"

#include "PollSetChanges.h"
#include "SocketSystem.h"

#include "Tovra/NetException.h"

#include <cstdint>
#include <vector>

namespace Tovra::Net {

namespace {

// SELECT_ERROR adds no event bits because poll reports errors without being asked. A mode with no
// read or write bits yields 0.
short toEvents(int mode)
{
    short events = 0;
    if (mode & Socket::SELECT_READ) events |= Sys::POLL_READ_EVENTS;
    if (mode & Socket::SELECT_WRITE) events |= Sys::POLL_WRITE_EVENTS;
    return events;
}

// A hang-up counts as readable, so the reader sees the end of the stream. For example, revents
// POLLHUP|POLLERR gives SELECT_READ|SELECT_ERROR.
int toModes(short revents)
{
    int mode = 0;
    if (revents & (Sys::POLL_READ_EVENTS | POLLHUP)) mode |= Socket::SELECT_READ;
    if (revents & Sys::POLL_WRITE_EVENTS) mode |= Socket::SELECT_WRITE;
    if (revents & (POLLERR | POLLNVAL)) mode |= Socket::SELECT_ERROR;
    return mode;
}

} // namespace

// Every public method takes _mutex. add, remove and update only record changes in PollSetChanges,
// and those changes reach the handle list at the start of the next poll.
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
        _changes.update(socket, mode);
    }

    bool has(const Socket& socket) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _changes.has(socket);
    }

    bool empty() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Counts live entries only; removals still waiting to be applied do not make the set
        // non-empty.
        return _changes.live.empty();
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _changes.clear();
    }

    // Takes the snapshot under the lock and waits without it. It then relocks to turn the reported
    // ids back into sockets.
    SocketModeMap poll(const Timespan& timeout)
    {
        // The wait works on a copy: other threads may change the set meanwhile, and their
        // changes are meant for the next poll.
        std::vector<Sys::PollFd> fds;
        std::vector<std::uint64_t> ids;
        applyPending(fds, ids);
        // With nothing registered, it returns an empty map at once, without waiting out the
        // timeout.
        if (fds.empty()) return {};
        int rc = Sys::pollHandles(fds.data(), fds.size(), timeout);
        if (rc < 0) SocketImpl::error();
        SocketModeMap result;
        // rc 0 means the timeout passed with no events.
        if (rc == 0) return result;
        std::lock_guard<std::mutex> lock(_mutex);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            // Looks up by id rather than by handle. A socket removed during the wait is not found
            // and its events are dropped. |= merges the events for one socket into a single entry.
            if (const Socket* pSocket = _changes.find(ids[i])) result[*pSocket] |= toModes(fds[i].revents);
        }
        return result;
    }

private:
    // The caller must not hold _mutex. It drains removals, marks dirty entries as registered and
    // rebuilds the list only when the set changed.
    void applyPending(std::vector<Sys::PollFd>& fds, std::vector<std::uint64_t>& ids)
    {
        // Declared before the lock, so the swapped-out entries are destroyed after the mutex is
        // released.
        std::vector<PollSetChanges::Entry> released;
        std::lock_guard<std::mutex> lock(_mutex);
        released.swap(_changes.removed);
        for (const Socket& socket : _changes.dirty) {
            auto it = _changes.live.find(socket);
            if (it == _changes.live.end()) continue;
            it->second.registered = true;
            it->second.dirty = false;
        }
        _changes.dirty.clear();
        // Without a change, the cached list from the last poll is reused unchanged.
        if (_changes.changed) {
            _pollfds.clear();
            _ids.clear();
            for (const auto& [socket, entry] : _changes.live) {
                Sys::PollFd pfd{};
                pfd.fd = entry.fd;
                pfd.events = toEvents(entry.mode);
                _pollfds.push_back(pfd);
                _ids.push_back(entry.id);
            }
            _changes.changed = false;
        }
        // Copies, so the wait runs on vectors of its own while other threads edit the cached ones.
        fds = _pollfds;
        ids = _ids;
    }

    mutable std::mutex _mutex;
    PollSetChanges _changes;
    // The handle list of the last poll, rebuilt only after a change.
    std::vector<Sys::PollFd> _pollfds;
    // Parallel to _pollfds: _ids[i] identifies the socket whose handle is _pollfds[i].
    std::vector<std::uint64_t> _ids;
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

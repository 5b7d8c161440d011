// A set of sockets to wait on together (WSAPoll / epoll). add, remove, update and clear may be
// called from any thread, also while another thread waits in poll; changes take effect at
// the next poll. Sockets are told apart by identity, not by descriptor number, and the set
// keeps a reference to each until its removal has reached the system, so a descriptor is never
// closed and reused while the system still polls it for the old socket.
#pragma once

#include "Tovra/Socket.h"

#include <map>
#include <memory>
#include <mutex>

namespace Tovra::Net {

class SocketPollSet {
public:
    using SocketModeMap = std::map<Socket, int>;

    SocketPollSet();
    ~SocketPollSet();
    SocketPollSet(const SocketPollSet&) = delete;
    SocketPollSet& operator=(const SocketPollSet&) = delete;

    // Adds socket, or changes the mode of a socket in the set.
    void add(const Socket& socket, int mode);
    void remove(const Socket& socket);
    // Changes the events of a socket already being polled; a socket only pending is unaffected.
    void update(const Socket& socket, int mode);
    bool has(const Socket& socket) const;
    bool empty() const;
    void clear();
    // Waits up to timeout; returns each socket with the Socket::SelectMode bits that occurred
    // (hang-up counts as read). Returns at once with nothing when the set is empty.
    SocketModeMap poll(const Timespan& timeout);

private:
    class Impl;
    std::unique_ptr<Impl> _pImpl;
};

} // namespace Tovra::Net

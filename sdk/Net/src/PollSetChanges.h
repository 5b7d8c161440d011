// The bookkeeping both platform poll sets share: the sockets of the set by handle, and the
// additions and removals that reach the system at the start of the next poll. It has no lock:
// its owner holds its own mutex around every call.
#pragma once

#include "Tovra/Socket.h"

#include <map>
#include <set>

namespace Tovra::Net {

struct PollSetChanges {
    std::map<SocketHandle, Socket> sockets;
    std::map<SocketHandle, int> added;
    std::set<SocketHandle> removed;

    void add(const Socket& socket, int mode)
    {
        SocketHandle fd = socket.sockfd();
        added[fd] = mode;
        removed.erase(fd);
        sockets.emplace(fd, socket);
    }
    void remove(const Socket& socket)
    {
        SocketHandle fd = socket.sockfd();
        removed.insert(fd);
        added.erase(fd);
        sockets.erase(fd);
    }
    bool has(const Socket& socket) const
    {
        auto it = sockets.find(socket.sockfd());
        return it != sockets.end() && it->second == socket;
    }
    void clear()
    {
        sockets.clear();
        added.clear();
        removed.clear();
    }
};

} // namespace Tovra::Net

// The bookkeeping both platform poll sets share: the sockets of the set and the changes that
// reach the system at the start of the next poll. It has no lock: its owner holds its own mutex
// around every call.
//
// Entries are keyed by the socket's identity, never by descriptor number, and each holds a
// reference to its socket until its removal has reached the system. A descriptor can therefore
// not be closed and reused by another socket while the system still knows it under the old
// entry, and an event can never be credited to the wrong socket: each entry has an id of its
// own that the system reports back.
#pragma once

#include "Tovra/Socket.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Tovra::Net {

struct PollSetChanges {
    struct Entry {
        Socket socket;
        SocketHandle fd;
        int mode;
        std::uint64_t id;
        // Known to the system (it has been through a poll).
        bool registered = false;
        // Its mode must still reach the system.
        bool dirty = true;
    };

    std::map<Socket, Entry> live;
    std::map<std::uint64_t, Socket> byId;
    // Removed entries the system still knows; they keep their sockets open until then.
    std::vector<Entry> removed;
    std::vector<Socket> dirty;
    std::uint64_t nextId = 1;
    // Set by every change, cleared by the owner once it has applied them.
    bool changed = false;

    void add(const Socket& socket, int mode)
    {
        changed = true;
        auto it = live.find(socket);
        if (it != live.end()) {
            if (it->second.mode != mode) markDirty(it->second, mode);
            return;
        }
        Entry entry{socket, socket.sockfd(), mode, nextId++};
        byId.emplace(entry.id, socket);
        live.emplace(socket, std::move(entry));
        dirty.push_back(socket);
    }
    // Changes only an entry the system knows already; a pending one keeps its mode.
    void update(const Socket& socket, int mode)
    {
        auto it = live.find(socket);
        if (it == live.end() || !it->second.registered || it->second.mode == mode) return;
        changed = true;
        markDirty(it->second, mode);
    }
    void remove(const Socket& socket)
    {
        auto it = live.find(socket);
        if (it == live.end()) return;
        changed = true;
        Entry& entry = it->second;
        byId.erase(entry.id);
        if (entry.registered) removed.push_back(std::move(entry));
        live.erase(it);
    }
    bool has(const Socket& socket) const { return live.count(socket) != 0; }
    const Socket* find(std::uint64_t id) const
    {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : &it->second;
    }
    void clear()
    {
        live.clear();
        byId.clear();
        removed.clear();
        dirty.clear();
        changed = true;
    }

private:
    void markDirty(Entry& entry, int mode)
    {
        entry.mode = mode;
        if (!entry.dirty) {
            entry.dirty = true;
            dirty.push_back(entry.socket);
        }
    }
};

} // namespace Tovra::Net

// A list of delegates notified in the order they were added.
//
// add/remove/notify are thread-safe; notify calls the delegates outside the event's lock on a
// snapshot of the list, so a delegate may add or remove delegates. Exceptions from a delegate
// propagate to the caller of notify. enable(false) makes notify do nothing.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace Tovra {

template <class TArgs>
class BasicEvent {
public:
    using Delegate = std::function<void(const void* sender, TArgs& args)>;
    using Id = unsigned long;

    // Returns an id for remove().
    Id add(Delegate delegate)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _delegates.push_back({++_lastId, std::move(delegate)});
        return _lastId;
    }
    Id operator+=(Delegate delegate) { return add(std::move(delegate)); }

    void remove(Id id)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::erase_if(_delegates, [id](const Entry& e) { return e.id == id; });
    }

    void notify(const void* sender, TArgs& args)
    {
        std::vector<Entry> snapshot;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_enabled) return;
            snapshot = _delegates;
        }
        for (auto& e : snapshot) e.fn(sender, args);
    }

    void enable(bool on)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _enabled = on;
    }
    bool empty() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _delegates.empty();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _delegates.clear();
    }

private:
    struct Entry {
        Id id;
        Delegate fn;
    };
    mutable std::mutex _mutex;
    std::vector<Entry> _delegates;
    Id _lastId = 0;
    bool _enabled = true;
};

} // namespace Tovra

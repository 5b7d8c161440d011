// A synchronisation event. Auto-reset by default: a successful wait consumes the signal.
// Thread-safe; any thread may set or wait.
#pragma once

#include <condition_variable>
#include <mutex>

namespace Tovra {

class Event {
public:
    enum EventType { EVENT_MANUALRESET, EVENT_AUTORESET };

    explicit Event(EventType type = EVENT_AUTORESET) : _auto(type == EVENT_AUTORESET) {}
    explicit Event(bool autoReset) : _auto(autoReset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    void wait();
    // Throws TimeoutException when not signalled within the limit.
    void wait(long milliseconds);
    // Reports whether the event was signalled within the limit.
    bool tryWait(long milliseconds);

private:
    std::mutex _mutex;
    std::condition_variable _cond;
    bool _state = false;
    bool _auto;
};

} // namespace Tovra

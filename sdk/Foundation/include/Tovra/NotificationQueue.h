// A thread-safe FIFO of notifications.
//
// Producers enqueue; consumers take without waiting, or wait with a limit. wakeUpAll makes
// every thread waiting at that moment return with no notification. defaultQueue() is one
// process-wide queue.
#pragma once

#include "Tovra/Notification.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Tovra {

class NotificationQueue {
public:
    NotificationQueue() = default;
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // Takes over the caller's reference.
    void enqueueNotification(Notification::Ptr pNotification);
    // Returns the next notification or null; the caller receives the reference.
    Notification* dequeueNotification();
    // Waits up to the limit; null on time-out or wake-up.
    Notification* waitDequeueNotification(long milliseconds);
    // Waits without limit; null only on wake-up.
    Notification* waitDequeueNotification();
    void wakeUpAll();
    bool empty() const;
    int size() const;
    void clear();
    bool hasIdleThreads() const;

    static NotificationQueue& defaultQueue();

private:
    Notification* takeLocked();

    mutable std::mutex _mutex;
    std::condition_variable _cond;
    std::deque<Notification::Ptr> _queue;
    int _waiting = 0;
    unsigned long _wakeGeneration = 0;
};

} // namespace Tovra

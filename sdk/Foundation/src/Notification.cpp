/*
 * Gives notifications a type-derived name and implements a thread-safe FIFO queue of them.
 * Producers append and wake one waiter; consumers take from the front and get a new reference they
 * must release. wakeUpAll() raises a generation counter so that every thread waiting at that
 * moment returns null, even if items are queued.
 */
#include "Tovra/Notification.h"

#include "Tovra/NotificationQueue.h"

#include <chrono>
#include <typeinfo>

namespace Tovra {

// The text that typeid gives for the dynamic type depends on the compiler.
std::string Notification::name() const { return typeid(*this).name(); }

NotificationQueue::~NotificationQueue() { clear(); }

void NotificationQueue::enqueueNotification(Notification::Ptr pNotification)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(std::move(pNotification));
    }
    _cond.notify_one();
}

Notification* NotificationQueue::takeLocked()
{
    if (_queue.empty()) return nullptr;
    // duplicate() gives the caller its own reference before pop_front drops the queue's.
    Notification* p = _queue.front().duplicate();
    _queue.pop_front();
    return p;
}

Notification* NotificationQueue::dequeueNotification()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return takeLocked();
}

Notification* NotificationQueue::waitDequeueNotification(long milliseconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Only a wake-up after this snapshot ends the wait early; a timeout with nothing queued
    // returns null.
    const unsigned long generation = _wakeGeneration;
    ++_waiting;
    _cond.wait_for(lock, std::chrono::milliseconds(milliseconds),
                   [&] { return !_queue.empty() || _wakeGeneration != generation; });
    --_waiting;
    if (_wakeGeneration != generation) return nullptr;
    return takeLocked();
}

Notification* NotificationQueue::waitDequeueNotification()
{
    std::unique_lock<std::mutex> lock(_mutex);
    const unsigned long generation = _wakeGeneration;
    ++_waiting;
    _cond.wait(lock, [&] { return !_queue.empty() || _wakeGeneration != generation; });
    --_waiting;
    if (_wakeGeneration != generation) return nullptr;
    return takeLocked();
}

void NotificationQueue::wakeUpAll()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_wakeGeneration;
    }
    _cond.notify_all();
}

bool NotificationQueue::empty() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _queue.empty();
}

int NotificationQueue::size() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return int(_queue.size());
}

void NotificationQueue::clear()
{
    // Declared before the lock, so the notifications are released after the lock is unlocked.
    std::deque<Notification::Ptr> drop;
    std::lock_guard<std::mutex> lock(_mutex);
    drop.swap(_queue);
}

bool NotificationQueue::hasIdleThreads() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _waiting > 0;
}

NotificationQueue& NotificationQueue::defaultQueue()
{
    static NotificationQueue queue;
    return queue;
}

} // namespace Tovra

// Locks. Mutex is recursive (the same thread may lock it again); FastMutex is not.
// ScopedLock holds either for the lifetime of a scope.
#pragma once

#include <mutex>

namespace Tovra {

class Mutex {
public:
    void lock() { _m.lock(); }
    bool tryLock() { return _m.try_lock(); }
    void unlock() { _m.unlock(); }
    // For std::lock_guard / std::unique_lock.
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex _m;
};

class FastMutex {
public:
    void lock() { _m.lock(); }
    bool tryLock() { return _m.try_lock(); }
    void unlock() { _m.unlock(); }
    bool try_lock() { return tryLock(); }

private:
    std::mutex _m;
};

template <class M>
class ScopedLock {
public:
    explicit ScopedLock(M& mutex) : _mutex(mutex) { _mutex.lock(); }
    ~ScopedLock() { _mutex.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    M& _mutex;
};

// Releases a held lock for the lifetime of a scope and takes it again afterwards.
template <class M>
class ScopedUnlock {
public:
    explicit ScopedUnlock(M& mutex) : _mutex(mutex) { _mutex.unlock(); }
    ~ScopedUnlock() { _mutex.lock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    M& _mutex;
};

} // namespace Tovra

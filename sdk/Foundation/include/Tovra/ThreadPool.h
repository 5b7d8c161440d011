// A pool of reusable threads.
//
// start() runs a target on the first idle thread, or on a new one while fewer than the maximum
// capacity exist; otherwise it throws NoThreadAvailableException. Threads that have been idle for
// the idle time, or that exceed what is busy and recently idle, are released by housekeeping,
// which runs on every 32nd request and after addCapacity(); the pool never shrinks below its
// minimum capacity. Every public operation is thread-safe. Targets must outlive their run.
// Idle times are measured with Timestamp, so tests can drive housekeeping with an injected clock.
#pragma once

#include "Tovra/Mutex.h"
#include "Tovra/Thread.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class PooledThread;

class ThreadPool {
public:
    // Starts minCapacity threads at once. idleTime is in seconds.
    ThreadPool(const std::string& name, int minCapacity = 2, int maxCapacity = 16, int idleTime = 60);
    // Asks every thread to stop, then waits for all of them together for at most 10 s in total
    // (so the default pool delays the end of the process by at most that much). A thread whose
    // target is still running after that is left to finish it on its own: its bookkeeping object
    // is never freed, and at process exit the thread simply ends with the process, in the middle
    // of its target.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void start(Runnable& target, const std::string& name = std::string());
    void start(Thread::Priority priority, Runnable& target, const std::string& name = std::string());

    // Raises (or with a negative n lowers) the maximum capacity; asserts
    // "_maxCapacity + n >= _minCapacity"; then runs housekeeping.
    void addCapacity(int n);
    int capacity() const;
    int used() const;      // busy threads
    int allocated() const; // threads that exist
    int available() const; // idle threads plus threads that may still be created
    const std::string& name() const { return _name; }

    // Waits until every thread has finished its current target.
    void joinAll();
    // Runs housekeeping now.
    void collect();

    // The process-wide pool "default": 2 to 16 threads, 60 s idle time; created on first use.
    static ThreadPool& defaultPool();

private:
    std::shared_ptr<PooledThread> getThread();
    std::shared_ptr<PooledThread> createThread();
    void housekeep();

    const std::string _name;
    const int _minCapacity;
    int _maxCapacity;
    const int _idleTime;
    int _serial = 0;
    int _age = 0;
    std::vector<std::shared_ptr<PooledThread>> _threads;
    mutable FastMutex _mutex;
};

} // namespace Tovra

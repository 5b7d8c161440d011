// A thread of a ThreadPool: it waits for a target, runs it, and becomes idle again.
// Private to the pool.
#pragma once

#include "Tovra/Event.h"
#include "Tovra/Mutex.h"
#include "Tovra/Runnable.h"
#include "Tovra/Thread.h"
#include "Tovra/Timestamp.h"

#include <string>

namespace Tovra {

class PooledThread : public Runnable {
public:
    explicit PooledThread(const std::string& name);

    // Starts the OS thread and waits until it runs.
    void start();
    // Hands over a target; the thread must have been activated.
    void start(Thread::Priority priority, Runnable& target, const std::string& name);
    // Marks the thread busy before a target is handed over.
    void activate();
    // Asks the thread to end after its current target, without waiting.
    void requestStop();
    // Waits up to the limit for the thread to end after requestStop(); true when it ended.
    bool tryJoin(long milliseconds);
    // requestStop() and tryJoin() in one.
    bool release(long milliseconds);
    bool idle();
    // Seconds since the thread became idle.
    long idleTime();
    void join();
    void run() override;

private:
    const std::string _name;
    Thread _thread;
    Runnable* _pTarget = nullptr;
    bool _idle = true;
    Timestamp::TimeVal _idleSince;
    Event _targetReady;
    Event _targetCompleted{Event::EVENT_MANUALRESET};
    Event _started;
    FastMutex _mutex;
};

} // namespace Tovra

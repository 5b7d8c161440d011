/*
 * Runs one worker of a thread pool. Its OS thread loops in run(), waiting for a target, running it
 * and going idle again. The pool calls start() once, then activate() followed by start(priority,
 * target, name) for each job. _pTarget, _idle and _idleSince are shared with the worker thread and
 * guarded by _mutex. A null target signalled through _targetReady ends the loop.
 */
#include "PooledThread.h"

#include "Tovra/ErrorHandler.h"
#include "Tovra/Exception.h"

namespace Tovra {

PooledThread::PooledThread(const std::string& name) : _name(name), _thread(name), _idleSince(Timestamp().epochMicroseconds())
{
    // Set from the start, so the thread counts as finished until activate() resets it.
    _targetCompleted.set();
}

void PooledThread::start()
{
    _thread.start(*this);
    // Returns only after run() has begun, so a target handed over afterwards always has a waiting
    // loop.
    _started.wait();
}

void PooledThread::start(Thread::Priority priority, Runnable& target, const std::string& name)
{
    ScopedLock<FastMutex> lock(_mutex);
    // For example, target name "job" on a thread named "P1" gives "job (P1)". An empty name keeps
    // "P1".
    _thread.setName(name.empty() ? _name : name + " (" + _name + ")");
    _thread.setPriority(priority);
    tovra_assert(_pTarget == 0);
    _pTarget = &target;
    _targetReady.set();
}

void PooledThread::activate()
{
    ScopedLock<FastMutex> lock(_mutex);
    tovra_assert(_idle);
    _idle = false;
    // Manual reset, so join() calls made after this block until the loop sets it again once the
    // target finishes.
    _targetCompleted.reset();
}

void PooledThread::requestStop()
{
    {
        ScopedLock<FastMutex> lock(_mutex);
        _pTarget = nullptr;
    }
    // An empty target makes the run loop end.
    _targetReady.set();
}

bool PooledThread::tryJoin(long milliseconds) { return _thread.tryJoin(milliseconds); }

bool PooledThread::release(long milliseconds)
{
    requestStop();
    return tryJoin(milliseconds);
}

bool PooledThread::idle()
{
    ScopedLock<FastMutex> lock(_mutex);
    return _idle;
}

long PooledThread::idleTime()
{
    ScopedLock<FastMutex> lock(_mutex);
    // Truncated to whole seconds, so an idle time of 1.9 seconds reports 1.
    return long((Timestamp().epochMicroseconds() - _idleSince) / Timespan::SECONDS);
}

void PooledThread::join()
{
    _mutex.lock();
    Runnable* pTarget = _pTarget;
    _mutex.unlock();
    // Waits only while a target is pending or running. Once the loop clears _pTarget it returns at
    // once.
    if (pTarget) _targetCompleted.wait();
}

void PooledThread::run()
{
    _started.set();
    for (;;) {
        _targetReady.wait();
        _mutex.lock();
        Runnable* pTarget = _pTarget;
        _mutex.unlock();
        // The null target left by requestStop() ends run(), and with it the OS thread that
        // tryJoin() waits for.
        if (!pTarget) break;
        // The priority was recorded by the thread that handed the target over; apply it here.
        _thread.setPriority(_thread.getPriority());
        try {
            pTarget->run();
        } catch (...) {
            // Exceptions from a target go to the error handler, so the worker survives to take
            // further targets.
            ErrorHandler::handleCurrent();
        }
        // The busy state is cleared under the lock before _targetCompleted is released. Name and
        // priority are reset for the next job.
        ScopedLock<FastMutex> lock(_mutex);
        _pTarget = nullptr;
        _idleSince = Timestamp().epochMicroseconds();
        _idle = true;
        _targetCompleted.set();
        _thread.setName(_name);
        _thread.setPriority(Thread::PRIO_NORMAL);
    }
}

} // namespace Tovra

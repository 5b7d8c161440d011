#include "Tovra/ThreadPool.h"

#include "PooledThread.h"
#include "Tovra/Exception.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace Tovra {

namespace {
constexpr long STOP_WAIT_MS = 10000;
constexpr int HOUSEKEEPING_INTERVAL = 32;

// Destroying a thread object that has not ended would block until its target returns (or,
// detached, free memory the thread still uses). A thread that misses the limit is therefore
// left to finish on its own and its object kept for the rest of the process; the container
// is never destroyed, so it stays valid for threads that end during shutdown.
void abandon(std::shared_ptr<PooledThread> thread)
{
    static auto* mutex = new std::mutex;
    static auto* abandoned = new std::vector<std::shared_ptr<PooledThread>>;
    std::lock_guard<std::mutex> lock(*mutex);
    abandoned->push_back(std::move(thread));
}

void stopThread(std::shared_ptr<PooledThread> thread)
{
    if (!thread->release(STOP_WAIT_MS)) abandon(std::move(thread));
}

// Every thread is asked first, so busy ones wind down side by side; the joins then share one
// deadline instead of granting each thread the full limit in turn.
void stopAll(std::vector<std::shared_ptr<PooledThread>>& threads)
{
    for (auto& t : threads) t->requestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_WAIT_MS);
    for (auto& t : threads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!t->tryJoin(std::max<long>(0, long(left.count())))) abandon(std::move(t));
    }
}
} // namespace

ThreadPool::ThreadPool(const std::string& name, int minCapacity, int maxCapacity, int idleTime)
    : _name(name), _minCapacity(minCapacity), _maxCapacity(maxCapacity), _idleTime(idleTime)
{
    tovra_assert(minCapacity >= 1 && maxCapacity >= minCapacity && idleTime > 0);
    for (int i = 0; i < _minCapacity; ++i) _threads.push_back(createThread());
}

ThreadPool::~ThreadPool()
{
    ScopedLock<FastMutex> lock(_mutex);
    stopAll(_threads);
    _threads.clear();
}

void ThreadPool::start(Runnable& target, const std::string& name) { start(Thread::PRIO_NORMAL, target, name); }

void ThreadPool::start(Thread::Priority priority, Runnable& target, const std::string& name)
{
    getThread()->start(priority, target, name);
}

void ThreadPool::addCapacity(int n)
{
    ScopedLock<FastMutex> lock(_mutex);
    tovra_assert(_maxCapacity + n >= _minCapacity);
    _maxCapacity += n;
    housekeep();
}

int ThreadPool::capacity() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _maxCapacity;
}

int ThreadPool::used() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return int(std::count_if(_threads.begin(), _threads.end(), [](const auto& t) { return !t->idle(); }));
}

int ThreadPool::allocated() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return int(_threads.size());
}

int ThreadPool::available() const
{
    ScopedLock<FastMutex> lock(_mutex);
    const int idle = int(std::count_if(_threads.begin(), _threads.end(), [](const auto& t) { return t->idle(); }));
    return idle + _maxCapacity - int(_threads.size());
}

void ThreadPool::joinAll()
{
    std::vector<std::shared_ptr<PooledThread>> threads;
    {
        ScopedLock<FastMutex> lock(_mutex);
        threads = _threads;
    }
    for (auto& t : threads) t->join();
    ScopedLock<FastMutex> lock(_mutex);
    housekeep();
}

void ThreadPool::collect()
{
    ScopedLock<FastMutex> lock(_mutex);
    housekeep();
}

std::shared_ptr<PooledThread> ThreadPool::getThread()
{
    ScopedLock<FastMutex> lock(_mutex);
    if (++_age == HOUSEKEEPING_INTERVAL) housekeep();
    std::shared_ptr<PooledThread> thread;
    for (auto& t : _threads) {
        if (t->idle()) {
            thread = t;
            break;
        }
    }
    if (!thread) {
        if (int(_threads.size()) >= _maxCapacity) throw NoThreadAvailableException();
        thread = createThread();
        _threads.push_back(thread);
    }
    thread->activate();
    return thread;
}

std::shared_ptr<PooledThread> ThreadPool::createThread()
{
    auto thread = std::make_shared<PooledThread>(_name + "[#" + std::to_string(++_serial) + "]");
    thread->start();
    return thread;
}

void ThreadPool::housekeep()
{
    _age = 0;
    if (int(_threads.size()) <= _minCapacity) return;
    std::vector<std::shared_ptr<PooledThread>> busy, recent, expired;
    for (auto& t : _threads) {
        if (!t->idle()) busy.push_back(t);
        else if (t->idleTime() < _idleTime) recent.push_back(t);
        else expired.push_back(t);
    }
    const std::size_t limit = std::max<std::size_t>(std::size_t(_minCapacity), busy.size() + recent.size());
    std::vector<std::shared_ptr<PooledThread>> keep = busy;
    for (auto* group : {&recent, &expired}) {
        for (auto& t : *group) {
            if (keep.size() < limit) keep.push_back(t);
            else stopThread(t);
        }
    }
    _threads.swap(keep);
}

ThreadPool& ThreadPool::defaultPool()
{
    static ThreadPool pool("default", 2, 16, 60);
    return pool;
}

} // namespace Tovra

#include "Tovra/Thread.h"

#include "Tovra/ErrorHandler.h"
#include "Tovra/Exception.h"
#include "ThreadPriority.h"

#include <chrono>
#include <system_error>

namespace Tovra {

namespace {
std::atomic<int> gNextId{1};
thread_local Thread* tCurrent = nullptr;

std::string defaultName(int id) { return "#" + std::to_string(id); }

// mingw-w64's thread library can lose track of a thread that has already ended and answer the
// join with ESRCH (seen rarely under Wine with many short-lived threads). The thread is gone then;
// only the std::thread object must stop counting as joinable, or its destructor would end the
// process. It is moved into an object that is never destroyed: a few bytes, once in a long while.
void joinOrForget(std::thread& thread)
{
    try {
        thread.join();
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_process) throw;
        new std::thread(std::move(thread));
    }
}
} // namespace

Thread::Thread() : _id(gNextId++), _name(defaultName(_id)) {}

Thread::Thread(const std::string& name) : _id(gNextId++), _name(name) {}

Thread::~Thread()
{
    if (_thread.joinable()) {
        // Joining from the thread itself would deadlock; anywhere else it keeps the
        // running lambda from touching a destroyed object.
        if (std::this_thread::get_id() == _thread.get_id()) _thread.detach();
        else joinOrForget(_thread);
    }
}

std::string Thread::name() const
{
    ScopedLock<FastMutex> lock(_nameMutex);
    return _name;
}

void Thread::setName(const std::string& name)
{
    ScopedLock<FastMutex> lock(_nameMutex);
    _name = name;
}

void Thread::setPriority(Priority prio)
{
    _priority = prio;
    // Another thread cannot change ours portably; a running thread picks the value up when it
    // sets it on itself (the pool does so before each target).
    if (current() == this) ThreadPriority::applyToCurrentThread(prio);
}

void Thread::start(Runnable& target)
{
    startImpl([&target] { target.run(); });
}

void Thread::start(std::function<void()> fn) { startImpl(std::move(fn)); }

void Thread::startImpl(std::function<void()> body)
{
    if (_state->running.load()) throw SystemException("thread already running");
    if (_thread.joinable()) joinOrForget(_thread);
    _state->done.reset();
    _state->running = true;
    // Once the body has run, this object may be gone (the body may have dropped the last
    // reference to it); only the shared state is touched after that.
    _thread = std::thread([this, state = _state, body = std::move(body)] {
        tCurrent = this;
        const Priority prio = _priority;
        if (prio != PRIO_NORMAL) ThreadPriority::applyToCurrentThread(prio);
        try {
            body();
        } catch (...) {
            ErrorHandler::handleCurrent();
        }
        tCurrent = nullptr;
        state->running = false;
        state->done.set();
    });
}

void Thread::join()
{
    if (_thread.joinable() && std::this_thread::get_id() != _thread.get_id()) joinOrForget(_thread);
}

bool Thread::tryJoin(long milliseconds)
{
    if (!_thread.joinable()) return true;
    if (!_state->done.tryWait(milliseconds)) return false;
    join();
    return true;
}

Thread* Thread::current() { return tCurrent; }

int Thread::currentId() { return tCurrent ? tCurrent->id() : 0; }

void Thread::sleep(long milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void Thread::yield() { std::this_thread::yield(); }

} // namespace Tovra

/*
 * Provides a settable flag that threads wait on. In auto-reset mode each successful wait clears
 * the flag, so one set() releases one waiter; a manual event stays set until reset().
 */
#include "Tovra/Event.h"

#include "Tovra/Exception.h"

#include <chrono>

namespace Tovra {

void Event::set()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _state = true;
    }
    // An auto-reset event wakes one waiter, since that waiter clears the state; a manual one wakes
    // all waiters.
    if (_auto) _cond.notify_one();
    else _cond.notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _state = false;
}

void Event::wait()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _cond.wait(lock, [this] { return _state; });
    if (_auto) _state = false;
}

void Event::wait(long milliseconds)
{
    if (!tryWait(milliseconds)) throw TimeoutException();
}

bool Event::tryWait(long milliseconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // On timeout the state is left unchanged and false is returned.
    if (!_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _state; })) return false;
    if (_auto) _state = false;
    return true;
}

} // namespace Tovra

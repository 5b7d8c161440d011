/*
 * Gives the current time in microseconds since the system clock's epoch, or from a clock function
 * installed with setClock, which takes effect on later updates.
 */
#include "Tovra/Timestamp.h"

#include <atomic>
#include <chrono>

namespace Tovra {

namespace {
std::atomic<Timestamp::ClockFunction> gClock{nullptr};
}

Timestamp::Timestamp() { update(); }

void Timestamp::update()
{
    ClockFunction clock = gClock.load(std::memory_order_acquire);
    _ts = clock ? clock() : systemNow();
}

Timestamp::TimeVal Timestamp::systemNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Timestamp::setClock(ClockFunction clock) { gClock.store(clock, std::memory_order_release); }

} // namespace Tovra

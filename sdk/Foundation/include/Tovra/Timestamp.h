// A point in time: microseconds since 1970-01-01 00:00:00 UTC.
//
// The current time comes from the system clock unless a test installed a clock source with
// setClock; tests use that to drive time-dependent logic (log rotation, purging) without sleeping.
#pragma once

#include "Tovra/Timespan.h"

#include <compare>
#include <cstdint>
#include <ctime>

namespace Tovra {

class Timestamp {
public:
    using TimeVal = std::int64_t;
    using TimeDiff = std::int64_t;
    using ClockFunction = TimeVal (*)();

    Timestamp(); // now
    constexpr explicit Timestamp(TimeVal epochMicroseconds) : _ts(epochMicroseconds) {}

    static Timestamp fromEpochTime(std::time_t t) { return Timestamp(TimeVal(t) * 1000000); }
    static Timestamp fromEpochMicroseconds(TimeVal us) { return Timestamp(us); }

    void update(); // set to now
    TimeVal epochMicroseconds() const { return _ts; }
    std::time_t epochTime() const { return std::time_t(_ts / 1000000); }
    TimeDiff elapsed() const { return Timestamp()._ts - _ts; }
    bool isElapsed(TimeDiff interval) const { return elapsed() >= interval; }

    auto operator<=>(const Timestamp&) const = default;
    Timestamp operator+(TimeDiff d) const { return Timestamp(_ts + d); }
    Timestamp operator-(TimeDiff d) const { return Timestamp(_ts - d); }
    TimeDiff operator-(const Timestamp& ts) const { return _ts - ts._ts; }
    Timestamp& operator+=(TimeDiff d) { _ts += d; return *this; }

    // The system clock, bypassing any installed clock source.
    static TimeVal systemNow();
    // Installs a clock source for the whole process (nullptr restores the system clock).
    static void setClock(ClockFunction clock);

private:
    TimeVal _ts;
};

} // namespace Tovra

// A signed span of time in microseconds.
#pragma once

#include <compare>
#include <cstdint>

namespace Tovra {

class Timespan {
public:
    using TimeDiff = std::int64_t;
    static constexpr TimeDiff MILLISECONDS = 1000;
    static constexpr TimeDiff SECONDS = 1000 * MILLISECONDS;
    static constexpr TimeDiff MINUTES = 60 * SECONDS;
    static constexpr TimeDiff HOURS = 60 * MINUTES;
    static constexpr TimeDiff DAYS = 24 * HOURS;

    constexpr Timespan() = default;
    // Implicit, so a bare microsecond count converts wherever a Timespan is expected:
    // Timespan(5000) is 5 ms.
    constexpr Timespan(TimeDiff microseconds) : _span(microseconds) {}
    constexpr Timespan(long seconds, long microseconds)
        : _span(TimeDiff(seconds) * SECONDS + microseconds) {}
    // Parts add up and need not be normalised: (1, 2, 3, 4, 5) gives 86400000000 + 7200000000 +
    // 180000000 + 4000000 + 5 = 93784000005 µs.
    constexpr Timespan(int days, int hours, int minutes, int seconds, int microSeconds)
        : _span(TimeDiff(days) * DAYS + TimeDiff(hours) * HOURS + TimeDiff(minutes) * MINUTES +
                TimeDiff(seconds) * SECONDS + microSeconds) {}

    constexpr TimeDiff totalMicroseconds() const { return _span; }
    // Integer division truncates toward zero, so 1999 µs answers 1 ms and -1999 µs answers -1.
    constexpr TimeDiff totalMilliseconds() const { return _span / MILLISECONDS; }
    constexpr TimeDiff totalSeconds() const { return _span / SECONDS; }
    // The second within the minute: 125.5 s gives 5, and useconds() gives 500000; a negative span
    // gives negative parts (-1.5 s gives -1 and -500000).
    constexpr int seconds() const { return int((_span / SECONDS) % 60); }
    constexpr int useconds() const { return int(_span % SECONDS); }

    constexpr auto operator<=>(const Timespan&) const = default;
    constexpr Timespan operator+(const Timespan& d) const { return Timespan(_span + d._span); }
    constexpr Timespan operator-(const Timespan& d) const { return Timespan(_span - d._span); }

private:
    TimeDiff _span = 0;
};

} // namespace Tovra

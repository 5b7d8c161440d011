// When a FileChannel starts a new log file. Strategies are owned by one channel and called
// under its mutex; they read "now" through Timestamp, so a test clock drives them.
#pragma once

#include "Tovra/Timestamp.h"
#include "Tovra/Timespan.h"

#include <cstdint>
#include <string>

namespace Tovra {

class LogFile;

class RotateStrategy {
public:
    virtual ~RotateStrategy();
    // Whether the file is due for rotation. Interval and time-of-day strategies also take the
    // call after a rotation as the start of the new period.
    virtual bool mustRotate(LogFile& file) = 0;
};

// Rotates once the file has reached a size in bytes.
class RotateBySizeStrategy : public RotateStrategy {
public:
    // Throws InvalidArgumentException "size must be greater than zero" for 0.
    explicit RotateBySizeStrategy(std::uint64_t size);
    bool mustRotate(LogFile& file) override;

private:
    std::uint64_t _size;
};

// Rotates when an interval has passed since the last rotation. An empty file gets the header
// line "# Log file created/rotated <date>" and starts the interval; for a non-empty file the
// interval counts from the date in its header line, or from its creation date when the first
// line is no header.
class RotateByIntervalStrategy : public RotateStrategy {
public:
    // Throws InvalidArgumentException "time span must be greater than zero" for a span <= 0.
    explicit RotateByIntervalStrategy(const Timespan& span);
    bool mustRotate(LogFile& file) override;

    static const std::string ROTATE_TEXT; // "# Log file created/rotated "

private:
    Timestamp readHeader(LogFile& file) const;

    Timespan _span;
    Timestamp _lastRotation{0};
};

// Rotates at a time of day: "MM" (every hour), "HH:MM" (every day) or "Weekday, HH:MM" (every
// week), in UTC or in local time.
class RotateAtTimeStrategy : public RotateStrategy {
public:
    // Throws InvalidArgumentException "Rotation time must be specified." for an empty text,
    // "Invalid rotation time specified." for a malformed one, and the weekday parser's
    // SyntaxException for a bad weekday name.
    RotateAtTimeStrategy(const std::string& rtime, bool local);
    bool mustRotate(LogFile& file) override;

    // The next time the strategy will rotate.
    Timestamp nextRotation() const { return _next; }

private:
    void computeNextRotation();
    int fieldOf(const Timestamp& ts, int& dayOfWeek, int& hour) const; // answers the minute

    bool _local;
    int _day = -1;  // -1: any weekday
    int _hour = -1; // -1: any hour
    int _minute = 0;
    Timestamp _next{0};
};

} // namespace Tovra

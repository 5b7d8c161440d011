/*
 * Decides when a log file must be rotated: by file size, by time elapsed since the last rotation,
 * or at a set minute, hour and weekday. Each strategy's mustRotate is asked about the current
 * file. The interval strategy writes a header line with the creation time into each new file and
 * reads it back after a restart. The time-of-day strategy precomputes the next matching minute and
 * moves it forward each time it fires.
 */
#include "Tovra/RotateStrategy.h"

#include "Tovra/DateTime.h"
#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"
#include "Tovra/LogFile.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

#include <fstream>
#include <vector>

namespace Tovra {

namespace {

// The writer and readHeader share this format, so every header written can be parsed back.
const std::string HEADER_FORMAT = "%W, %e %b %y %H:%M:%S %Z";

int parseField(const std::string& text, int max)
{
    int value = 0;
    if (!NumberParser::tryParse(text, value) || value < 0 || value > max)
        throw InvalidArgumentException("Invalid rotation time specified.");
    return value;
}

} // namespace

RotateStrategy::~RotateStrategy() = default;

RotateBySizeStrategy::RotateBySizeStrategy(std::uint64_t size) : _size(size)
{
    if (size == 0) throw InvalidArgumentException("size must be greater than zero");
}

// ">=" rotates a file that is exactly at the limit.
bool RotateBySizeStrategy::mustRotate(LogFile& file) { return file.size() >= _size; }

const std::string RotateByIntervalStrategy::ROTATE_TEXT = "# Log file created/rotated ";

RotateByIntervalStrategy::RotateByIntervalStrategy(const Timespan& span) : _span(span)
{
    if (span.totalMicroseconds() <= 0) throw InvalidArgumentException("time span must be greater than zero");
}

bool RotateByIntervalStrategy::mustRotate(LogFile& file)
{
    const Timestamp now;
    // On the first call, or when a new empty file starts, an empty file gets a header and the
    // rotation clock restarts. A file that already has content takes its start time from its
    // header.
    if (_lastRotation.epochMicroseconds() == 0 || file.size() == 0) {
        if (file.size() == 0) {
            _lastRotation = now;
            file.write(ROTATE_TEXT + DateTimeFormatter::format(DateTime(now), HEADER_FORMAT), true);
        } else {
            _lastRotation = readHeader(file);
        }
    }
    return now - _lastRotation >= _span.totalMicroseconds();
}

Timestamp RotateByIntervalStrategy::readHeader(LogFile& file) const
{
    std::ifstream in(FilePath::fromUTF8(file.path()), std::ios::binary);
    std::string line;
    // Binary mode keeps a trailing '\r', which is removed next so that files with CRLF line
    // endings still parse.
    if (in && std::getline(in, line) && line.compare(0, ROTATE_TEXT.size(), ROTATE_TEXT) == 0) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        try {
            int tzd = 0;
            return DateTimeParser::parse(HEADER_FORMAT, line.substr(ROTATE_TEXT.size()), tzd).timestamp();
        } catch (const SyntaxException&) {
            // A damaged header counts like no header.
        }
    }
    // Without a readable header, the file's creation date serves as the last rotation.
    return file.creationDate();
}

RotateAtTimeStrategy::RotateAtTimeStrategy(const std::string& rtime, bool local) : _local(local)
{
    if (rtime.empty()) throw InvalidArgumentException("Rotation time must be specified.");
    // Accepts "MM", "HH:MM" or "Day,HH:MM". For example, "Mon,02:30" sets day Mon, hour 2 and
    // minute 30, and a comma without a colon is rejected.
    const std::vector<std::string> pieces = split(rtime, ",:", true);
    if ((rtime.find(',') != std::string::npos && rtime.find(':') == std::string::npos) || pieces.empty() ||
        pieces.size() > 3)
        throw InvalidArgumentException("Invalid rotation time specified.");
    std::size_t i = 0;
    if (pieces.size() == 3) _day = DateTimeParser::parseDayOfWeek(pieces[i++]);
    if (pieces.size() >= 2) _hour = parseField(pieces[i++], 23);
    _minute = parseField(pieces[i], 59);
    computeNextRotation();
}

bool RotateAtTimeStrategy::mustRotate(LogFile&)
{
    // Once the scheduled minute has passed, the next one is computed before reporting true, so
    // each scheduled time fires once.
    if (Timestamp() < _next) return false;
    computeNextRotation();
    return true;
}

int RotateAtTimeStrategy::fieldOf(const Timestamp& ts, int& dayOfWeek, int& hour) const
{
    DateTime dt(ts);
    if (_local) dt.makeLocal(Timezone::tzd(ts));
    dayOfWeek = dt.dayOfWeek();
    hour = dt.hour();
    return dt.minute();
}

void RotateAtTimeStrategy::computeNextRotation()
{
    constexpr Timestamp::TimeDiff MINUTE = Timespan::MINUTES;
    const Timestamp now;
    // Whole minutes from the start of the current minute; zone offsets are whole minutes, so
    // this is a minute boundary in local time as well.
    Timestamp next(now.epochMicroseconds() - ((now.epochMicroseconds() % MINUTE) + MINUTE) % MINUTE);
    // More than a week of minutes is scanned, enough for a weekday schedule. A negative _hour or
    // _day matches any value.
    for (int step = 0; step <= 8 * 24 * 60; ++step) {
        next += MINUTE;
        int day = 0, hour = 0;
        const int minute = fieldOf(next, day, hour);
        if (minute == _minute && (_hour < 0 || hour == _hour) && (_day < 0 || day == _day)) break;
    }
    _next = next;
}

} // namespace Tovra

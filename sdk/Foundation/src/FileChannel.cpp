/*
 * Writes log messages to a file and, depending on its properties, rotates, archives and purges
 * that file. Text properties are parsed into strategy objects: a rotate strategy decides when the
 * current LogFile is due, the archive strategy moves it aside and hands back a fresh one, and an
 * optional purge strategy clears old archives after each archive. Every public entry point takes
 * the channel's mutex; log() opens the file on first use, asks whether to rotate, then writes.
 */
#include "Tovra/FileChannel.h"

#include "ChannelFlag.h"
#include "Tovra/ArchiveStrategy.h"
#include "Tovra/Exception.h"
#include "Tovra/LogFile.h"
#include "Tovra/PurgeStrategy.h"
#include "Tovra/RotateStrategy.h"

#include <cctype>
#include <limits>

namespace Tovra {

const std::string FileChannel::PROP_PATH = "path";
const std::string FileChannel::PROP_TIMES = "times";
const std::string FileChannel::PROP_ROTATION = "rotation";
const std::string FileChannel::PROP_ARCHIVE = "archive";
const std::string FileChannel::PROP_COMPRESS = "compress";
const std::string FileChannel::PROP_PURGEAGE = "purgeAge";
const std::string FileChannel::PROP_PURGECOUNT = "purgeCount";
const std::string FileChannel::PROP_FLUSH = "flush";
const std::string FileChannel::PROP_ROTATEONOPEN = "rotateOnOpen";

namespace {

// A month is a fixed thirty days here, so "monthly" and "2 months" are spans, not calendar months.
constexpr Timespan::TimeDiff WEEKS = 7 * Timespan::DAYS;
constexpr Timespan::TimeDiff MONTHS = 30 * Timespan::DAYS;

// The common front of rotation and purge texts: white space, a decimal number (0 when
// absent), white space, a unit of letters. A number too large for 64 bits is malformed.
struct Amount {
    std::uint64_t number = 0;
    std::string unit;
};

// Reads only as far as the unit and ignores anything after it. A text without digits gives 0, and
// one without letters gives an empty unit; "  10 K" gives number 10 and unit "K".
Amount parseAmount(const std::string& text, const std::string& what)
{
    Amount a;
    std::size_t i = 0;
    while (i < text.size() && std::isspace((unsigned char)text[i])) ++i;
    for (; i < text.size() && std::isdigit((unsigned char)text[i]); ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        // Checks before multiplying that number * 10 + digit stays within 64 bits; dividing first
        // keeps the check itself from overflowing.
        if (a.number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            throw InvalidArgumentException(what, text);
        a.number = a.number * 10 + digit;
    }
    while (i < text.size() && std::isspace((unsigned char)text[i])) ++i;
    for (; i < text.size() && std::isalpha((unsigned char)text[i]); ++i) a.unit.push_back(text[i]);
    return a;
}

// number x unit in microseconds; throws when that does not fit.
Timespan::TimeDiff scaled(std::uint64_t number, Timespan::TimeDiff unit, const std::string& what, const std::string& text)
{
    // Dividing the maximum by the unit tests the product without computing it; callers pass only
    // non-zero units.
    if (number > std::uint64_t(std::numeric_limits<Timespan::TimeDiff>::max() / unit))
        throw InvalidArgumentException(what, text);
    return Timespan::TimeDiff(number) * unit;
}

// Returns 0 for any unit it does not know, which callers treat as "not a time unit".
Timespan::TimeDiff timeUnit(const std::string& unit)
{
    if (unit == "seconds") return Timespan::SECONDS;
    if (unit == "minutes") return Timespan::MINUTES;
    if (unit == "hours") return Timespan::HOURS;
    if (unit == "days") return Timespan::DAYS;
    if (unit == "weeks") return WEEKS;
    if (unit == "months") return MONTHS;
    return 0;
}

bool isLocal(const std::string& times)
{
    if (times == "utc") return false;
    if (times == "local") return true;
    throw PropertyNotSupportedException("times");
}

std::unique_ptr<RotateStrategy> makeRotateStrategy(const std::string& text, const std::string& times)
{
    // Any comma or colon marks a time-of-day specification, which is passed whole to the time
    // strategy and needs a valid times value.
    if (text.find_first_of(",:") != std::string::npos)
        return std::make_unique<RotateAtTimeStrategy>(text, isLocal(times));
    const Amount a = parseAmount(text, "rotation");
    const std::string& unit = a.unit;
    // -1 marks that no interval was found; a valid interval such as "0 seconds" still gives span 0
    // and so still picks the interval strategy.
    Timespan::TimeDiff span = -1;
    // The named periods ignore any number: "3 daily" is one day.
    if (unit == "daily") span = Timespan::DAYS;
    else if (unit == "weekly") span = WEEKS;
    else if (unit == "monthly") span = MONTHS;
    else if (timeUnit(unit) != 0) span = scaled(a.number, timeUnit(unit), "rotation", text);
    if (span >= 0) return std::make_unique<RotateByIntervalStrategy>(Timespan(span));
    // Sizes are in bytes: "10 K" gives 10240, "5 M" gives 5242880, and a bare "500" gives 500
    // bytes.
    if (unit == "K") return std::make_unique<RotateBySizeStrategy>(std::uint64_t(scaled(a.number, 1024, "rotation", text)));
    if (unit == "M") return std::make_unique<RotateBySizeStrategy>(std::uint64_t(scaled(a.number, 1048576, "rotation", text)));
    if (unit.empty()) return std::make_unique<RotateBySizeStrategy>(a.number);
    // With no strategy, log() never asks for rotation.
    if (unit == "never") return nullptr;
    throw InvalidArgumentException("rotation", text);
}

// The strategy is built with the channel's compress setting, so changing the archive kind keeps
// compression as it was set.
std::unique_ptr<ArchiveStrategy> makeArchiveStrategy(const std::string& text, const std::string& times, bool compress)
{
    std::unique_ptr<ArchiveStrategy> strategy;
    if (text == "number") {
        strategy = std::make_unique<ArchiveByNumberStrategy>();
    } else if (text == "timestamp") {
        if (times != "utc" && times != "local") throw PropertyNotSupportedException("times", times);
        strategy = std::make_unique<ArchiveByTimestampStrategy>(times == "local");
    } else {
        throw InvalidArgumentException("archive", text);
    }
    strategy->compress(compress);
    return strategy;
}

// Purge ages and counts share the number rule, including the message for zero.
Amount parsePurgeAmount(const std::string& text, const std::string& what)
{
    Amount a = parseAmount(text, what);
    if (a.number == 0) throw InvalidArgumentException("Zero is not valid purge age.");
    return a;
}

} // namespace

// Archiving by number is the default. Every setter either replaces the archive strategy with a new
// one or leaves it, so it is never null and later code uses it unchecked.
FileChannel::FileChannel() : _pArchiveStrategy(std::make_unique<ArchiveByNumberStrategy>()) {}

FileChannel::FileChannel(const std::string& path) : FileChannel() { _path = path; }

FileChannel::~FileChannel() = default;

void FileChannel::open()
{
    ScopedLock<Mutex> lock(_mutex);
    // Opening an already open channel does nothing, so log() may call this for every message.
    if (_pFile) return;
    _pFile = std::make_unique<LogFile>(_path);
    // Only a non-empty existing file is rotated on open, so an empty one is reused.
    if (_rotateOnOpen && _pFile->size() > 0) rotate();
}

void FileChannel::close()
{
    ScopedLock<Mutex> lock(_mutex);
    // The next log() reopens the file at the current path.
    _pFile.reset();
}

void FileChannel::log(const Message& msg)
{
    ScopedLock<Mutex> lock(_mutex);
    open();
    // A rotation put off stays due: time-of-day strategies answer true only once per period.
    if (_rotationDue || (_pRotateStrategy && _pRotateStrategy->mustRotate(*_pFile))) {
        // Interval and time-of-day strategies take this call as the start of the new file.
        if (rotate() && _pRotateStrategy) _pRotateStrategy->mustRotate(*_pFile);
    }
    // The message goes to whichever file is current after any rotation, with the flush setting
    // passed along.
    _pFile->write(msg.getText(), _flush);
}

bool FileChannel::rotate()
{
    // Asked before archive(), which would answer the same file, since a fresh LogFile may well
    // reuse the address of the one it replaces.
    _rotationDue = !_pArchiveStrategy->canArchiveNow();
    // The archive is retried on the next log() through _rotationDue; meanwhile, messages keep
    // going to the old file.
    if (_rotationDue) return false;
    try {
        _pFile = _pArchiveStrategy->archive(std::move(_pFile));
        purge();
    } catch (const std::exception&) {
        // Losing the archive must not lose the log: go on in a fresh file of the same path.
        _pFile = std::make_unique<LogFile>(_path);
    }
    return true;
}

void FileChannel::purge()
{
    // Without a purge strategy, old archives are kept.
    if (!_pPurgeStrategy) return;
    try {
        _pPurgeStrategy->purge(_path);
    } catch (const std::exception&) {
        // Purging is housekeeping; a failure must not reach the logging caller.
    }
}

void FileChannel::setProperty(const std::string& name, const std::string& value)
{
    ScopedLock<Mutex> lock(_mutex);
    // Names not listed here go to the base Channel. A strategy setter that throws leaves its
    // property's text and strategy unchanged. A new path is used for the next file opened; the
    // current file stays open.
    if (name == PROP_TIMES) setTimes(value);
    else if (name == PROP_PATH) _path = value;
    else if (name == PROP_ROTATION) setRotation(value);
    else if (name == PROP_ARCHIVE) setArchive(value);
    else if (name == PROP_COMPRESS) setCompress(value);
    else if (name == PROP_PURGEAGE) setPurgeAge(value);
    else if (name == PROP_PURGECOUNT) setPurgeCount(value);
    else if (name == PROP_FLUSH) _flush = isTrueFlag(value);
    else if (name == PROP_ROTATEONOPEN) _rotateOnOpen = isTrueFlag(value);
    else Channel::setProperty(name, value);
}

std::string FileChannel::getProperty(const std::string& name) const
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_TIMES) return _times;
    if (name == PROP_PATH) return _path;
    if (name == PROP_ROTATION) return _rotation;
    if (name == PROP_ARCHIVE) return _archive;
    // Flags are reported as "true" or "false", whatever text set them.
    if (name == PROP_COMPRESS) return _compress ? "true" : "false";
    if (name == PROP_PURGEAGE) return _purgeAge;
    if (name == PROP_PURGECOUNT) return _purgeCount;
    if (name == PROP_FLUSH) return _flush ? "true" : "false";
    if (name == PROP_ROTATEONOPEN) return _rotateOnOpen ? "true" : "false";
    return Channel::getProperty(name);
}

void FileChannel::setTimes(const std::string& times)
{
    // Both strategies are rebuilt before either is replaced, so a failure changes nothing.
    std::unique_ptr<RotateStrategy> rotate;
    if (!_rotation.empty()) rotate = makeRotateStrategy(_rotation, times);
    std::unique_ptr<ArchiveStrategy> archive;
    if (!_archive.empty()) archive = makeArchiveStrategy(_archive, times, _compress);
    _times = times;
    if (!_rotation.empty()) _pRotateStrategy = std::move(rotate);
    if (archive) _pArchiveStrategy = std::move(archive);
}

void FileChannel::setRotation(const std::string& rotation)
{
    // The times value already set shapes time-of-day rotation, and setTimes rebuilds the rotation
    // too, so setting times before or after rotation gives the same result.
    _pRotateStrategy = makeRotateStrategy(rotation, _times);
    _rotation = rotation;
}

void FileChannel::setArchive(const std::string& archive)
{
    _pArchiveStrategy = makeArchiveStrategy(archive, _times, _compress);
    _archive = archive;
}

void FileChannel::setCompress(const std::string& compress)
{
    // Stored for archive strategies built later, and applied at once to the current one.
    _compress = isTrueFlag(compress);
    _pArchiveStrategy->compress(_compress);
}

void FileChannel::setPurgeAge(const std::string& age)
{
    // Purge age and purge count share one purge strategy, so whichever is set last decides.
    if (age.empty() || equalsIgnoreCase(age, "none")) {
        _pPurgeStrategy.reset();
        _purgeAge = "none";
        return;
    }
    // Zero is rejected, and the unit must be a time unit: "3 days" gives an age of 3 * DAYS.
    const Amount a = parsePurgeAmount(age, PROP_PURGEAGE);
    const Timespan::TimeDiff unit = timeUnit(a.unit);
    if (unit == 0) throw InvalidArgumentException(PROP_PURGEAGE, age);
    _pPurgeStrategy = std::make_unique<PurgeByAgeStrategy>(Timespan(scaled(a.number, unit, PROP_PURGEAGE, age)));
    _purgeAge = age;
}

void FileChannel::setPurgeCount(const std::string& count)
{
    if (count.empty() || equalsIgnoreCase(count, "none")) {
        _pPurgeStrategy.reset();
        _purgeAge = "none";
        _purgeCount = "none";
        return;
    }
    const std::uint64_t n = parsePurgeAmount(count, PROP_PURGECOUNT).number;
    // The count must fit an int, the type the count strategy takes.
    if (n > std::uint64_t(std::numeric_limits<int>::max())) throw InvalidArgumentException(PROP_PURGECOUNT, count);
    _pPurgeStrategy = std::make_unique<PurgeByCountStrategy>(int(n));
    _purgeCount = count;
}

Timestamp FileChannel::creationDate() const
{
    ScopedLock<Mutex> lock(_mutex);
    // Without an open file, these answer a default Timestamp and a size of 0.
    return _pFile ? _pFile->creationDate() : Timestamp();
}

std::uint64_t FileChannel::size() const
{
    ScopedLock<Mutex> lock(_mutex);
    return _pFile ? _pFile->size() : 0;
}

std::string FileChannel::path() const
{
    ScopedLock<Mutex> lock(_mutex);
    return _path;
}

ArchiveCompressor* FileChannel::compressor() const
{
    ScopedLock<Mutex> lock(_mutex);
    // The pointer comes from the archive strategy; only fetching it happens under the lock.
    return _pArchiveStrategy->compressor();
}

} // namespace Tovra

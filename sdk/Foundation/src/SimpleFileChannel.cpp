/*
 * Logs message text into two files in turn, a primary path and a secondary path. When the current
 * file reaches the size limit, the other file is deleted and opened fresh. On open, the more
 * recently modified of the two is chosen, so writing continues in the file used last. All public
 * methods hold _mutex, and log() calls open() while already holding it, so the lock must allow the
 * same thread to take it again.
 */
#include "Tovra/SimpleFileChannel.h"

#include "ChannelFlag.h"
#include "Tovra/Exception.h"
#include "Tovra/FilePath.h"
#include "Tovra/LogFile.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

namespace Tovra {

namespace fs = std::filesystem;

const std::string SimpleFileChannel::PROP_PATH = "path";
const std::string SimpleFileChannel::PROP_SECONDARYPATH = "secondaryPath";
const std::string SimpleFileChannel::PROP_ROTATION = "rotation";
const std::string SimpleFileChannel::PROP_FLUSH = "flush";

namespace {

// A missing file counts as the oldest.
bool modifiedTime(const std::string& path, fs::file_time_type& time)
{
    std::error_code ec;
    time = fs::last_write_time(FilePath::fromUTF8(path), ec);
    return !ec;
}

} // namespace

SimpleFileChannel::SimpleFileChannel() = default;

// Without an explicit secondary path, the second file is the primary path plus ".0".
SimpleFileChannel::SimpleFileChannel(const std::string& path) : _path(path), _secondaryPath(path + ".0") {}

SimpleFileChannel::~SimpleFileChannel() = default;

void SimpleFileChannel::open()
{
    ScopedLock<Mutex> lock(_mutex);
    if (_pFile) return;
    fs::file_time_type primary, secondary;
    const bool hasPrimary = modifiedTime(_path, primary);
    const bool hasSecondary = modifiedTime(_secondaryPath, secondary);
    // The secondary is used only if it exists and is strictly newer than the primary or the
    // primary is missing. Equal times or two missing files select the primary.
    const bool useSecondary = hasSecondary && (!hasPrimary || secondary > primary);
    _pFile = std::make_unique<LogFile>(useSecondary ? _secondaryPath : _path);
}

void SimpleFileChannel::close()
{
    ScopedLock<Mutex> lock(_mutex);
    _pFile.reset();
}

void SimpleFileChannel::log(const Message& msg)
{
    ScopedLock<Mutex> lock(_mutex);
    open();
    // The size is checked before writing, so a file can exceed the limit by one message. A limit
    // of 0 means never rotate.
    if (_limit > 0 && _pFile->size() >= _limit) rotate();
    _pFile->write(msg.getText(), _flush);
}

void SimpleFileChannel::rotate()
{
    // Closes the current file before removing the other, so the new LogFile starts on an empty
    // file.
    const std::string next = _pFile->path() == _path ? _secondaryPath : _path;
    _pFile.reset();
    std::error_code ec;
    fs::remove(FilePath::fromUTF8(next), ec);
    _pFile = std::make_unique<LogFile>(next);
}

void SimpleFileChannel::setProperty(const std::string& name, const std::string& value)
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_PATH) {
        _path = value;
        // The secondary path follows the primary only while it is unset. A new path takes effect
        // the next time the file is opened after close().
        if (_secondaryPath.empty()) _secondaryPath = _path + ".0";
    } else if (name == PROP_SECONDARYPATH) {
        _secondaryPath = value;
    } else if (name == PROP_ROTATION) {
        setRotation(value);
    } else if (name == PROP_FLUSH) {
        _flush = isTrueFlag(value);
    } else {
        Channel::setProperty(name, value);
    }
}

std::string SimpleFileChannel::getProperty(const std::string& name) const
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_PATH) return _path;
    if (name == PROP_SECONDARYPATH) return _secondaryPath;
    if (name == PROP_ROTATION) return _rotation;
    if (name == PROP_FLUSH) return _flush ? "true" : "false";
    return Channel::getProperty(name);
}

void SimpleFileChannel::setRotation(const std::string& rotation)
{
    std::size_t i = 0;
    while (i < rotation.size() && std::isspace((unsigned char)rotation[i])) ++i;
    // "never" may have leading spaces but nothing after it.
    if (rotation.compare(i, std::string::npos, "never") == 0) {
        _limit = 0;
        _rotation = rotation;
        return;
    }
    std::uint64_t n = 0;
    const std::size_t digits = i;
    for (; i < rotation.size() && std::isdigit((unsigned char)rotation[i]); ++i) {
        if (n > std::numeric_limits<std::uint64_t>::max() / 10 / 1048576) throw InvalidArgumentException("rotation", rotation);
        n = n * 10 + unsigned(rotation[i] - '0');
    }
    if (i == digits) throw InvalidArgumentException("rotation", rotation);
    while (i < rotation.size() && std::isspace((unsigned char)rotation[i])) ++i;
    const std::string unit = rotation.substr(i);
    // Units are case-sensitive: "10 K" gives 10240 bytes and "2M" gives 2097152, while "2m" is
    // rejected.
    if (unit == "K") n *= 1024;
    else if (unit == "M") n *= 1048576;
    else if (!unit.empty()) throw InvalidArgumentException("rotation", rotation);
    // A limit of zero would empty the other file on every line.
    if (n == 0) throw InvalidArgumentException("size must be greater than zero");
    _limit = n;
    // The original text is kept so that getProperty returns it unchanged.
    _rotation = rotation;
}

std::string SimpleFileChannel::currentPath() const
{
    ScopedLock<Mutex> lock(_mutex);
    // An empty string means no file is currently open.
    return _pFile ? _pFile->path() : std::string();
}

Timestamp SimpleFileChannel::creationDate() const
{
    ScopedLock<Mutex> lock(_mutex);
    return _pFile ? _pFile->creationDate() : Timestamp();
}

std::uint64_t SimpleFileChannel::size() const
{
    ScopedLock<Mutex> lock(_mutex);
    return _pFile ? _pFile->size() : 0;
}

} // namespace Tovra

#include "Tovra/SimpleFileChannel.h"

#include "Tovra/Exception.h"
#include "Tovra/LogFile.h"

namespace Tovra {

const std::string SimpleFileChannel::PROP_PATH = "path";
const std::string SimpleFileChannel::PROP_SECONDARYPATH = "secondaryPath";
const std::string SimpleFileChannel::PROP_ROTATION = "rotation";
const std::string SimpleFileChannel::PROP_FLUSH = "flush";

SimpleFileChannel::SimpleFileChannel() = default;
SimpleFileChannel::SimpleFileChannel(const std::string& path) : _path(path), _secondaryPath(path + ".0") {}
SimpleFileChannel::~SimpleFileChannel() = default;

void SimpleFileChannel::open()
{
    ScopedLock<Mutex> lock(_mutex);
    if (!_pFile) _pFile = std::make_unique<LogFile>(_path);
}

void SimpleFileChannel::close()
{
    ScopedLock<Mutex> lock(_mutex);
    _pFile.reset();
}

void SimpleFileChannel::log(const Message& msg)
{
    open();
    ScopedLock<Mutex> lock(_mutex);
    _pFile->write(msg.getText(), _flush);
}

void SimpleFileChannel::setProperty(const std::string& name, const std::string& value)
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_PATH) _path = value;
    else Channel::setProperty(name, value);
}

std::string SimpleFileChannel::getProperty(const std::string& name) const
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_PATH) return _path;
    return Channel::getProperty(name);
}

std::string SimpleFileChannel::currentPath() const { return _pFile ? _pFile->path() : std::string(); }
Timestamp SimpleFileChannel::creationDate() const { return Timestamp(); }
std::uint64_t SimpleFileChannel::size() const { return 0; }

} // namespace Tovra

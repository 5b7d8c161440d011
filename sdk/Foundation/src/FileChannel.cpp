#include "Tovra/FileChannel.h"

#include "Tovra/ArchiveStrategy.h"
#include "Tovra/Exception.h"
#include "Tovra/LogFile.h"
#include "Tovra/PurgeStrategy.h"
#include "Tovra/RotateStrategy.h"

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

FileChannel::FileChannel() = default;
FileChannel::FileChannel(const std::string& path) : _path(path) {}
FileChannel::~FileChannel() = default;

void FileChannel::open()
{
    ScopedLock<Mutex> lock(_mutex);
    if (!_pFile) _pFile = std::make_unique<LogFile>(_path);
}

void FileChannel::close()
{
    ScopedLock<Mutex> lock(_mutex);
    _pFile.reset();
}

void FileChannel::log(const Message& msg)
{
    open();
    ScopedLock<Mutex> lock(_mutex);
    _pFile->write(msg.getText(), _flush);
}

void FileChannel::setProperty(const std::string& name, const std::string& value)
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_PATH) _path = value;
    else Channel::setProperty(name, value);
}

std::string FileChannel::getProperty(const std::string& name) const
{
    ScopedLock<Mutex> lock(_mutex);
    if (name == PROP_PATH) return _path;
    return Channel::getProperty(name);
}

Timestamp FileChannel::creationDate() const { return Timestamp(); }
std::uint64_t FileChannel::size() const { return 0; }
const std::string& FileChannel::path() const { return _path; }
ArchiveCompressor* FileChannel::compressor() const { return nullptr; }

} // namespace Tovra

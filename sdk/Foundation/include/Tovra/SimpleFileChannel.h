// A channel that writes to one of two files, switching to the other (emptied) file when the
// current one has reached the rotation size.
//
// Properties, with their defaults:
//   "path"          ""        the primary file (UTF-8)
//   "secondaryPath" path+".0" the other file; filled in when "path" is set while it is still empty
//   "rotation"      "never"   "never" or a size: a number followed by "K" (x 1024), "M" (x 1048576)
//                             or nothing (bytes)
//   "flush"         "true"    flush the file after every line
// A malformed "rotation" throws InvalidArgumentException; an unknown name throws
// PropertyNotSupportedException.
//
// Thread safety: open, close, log and setProperty hold the channel's mutex. Open and write
// failures propagate to the caller of log() as OpenFileException / WriteFileException.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Mutex.h"
#include "Tovra/Timestamp.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class LogFile;

class SimpleFileChannel : public Channel {
public:
    using Ptr = AutoPtr<SimpleFileChannel>;

    SimpleFileChannel();
    explicit SimpleFileChannel(const std::string& path);

    // Opens whichever of the two files was modified last (the primary when equal or both missing).
    void open() override;
    void close() override;
    void log(const Message& msg) override;

    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

    // The open file's path, creation date and size (empty, now and 0 when none is open).
    std::string currentPath() const;
    Timestamp creationDate() const;
    std::uint64_t size() const;

    static const std::string PROP_PATH;
    static const std::string PROP_SECONDARYPATH;
    static const std::string PROP_ROTATION;
    static const std::string PROP_FLUSH;

protected:
    ~SimpleFileChannel() override;

private:
    void setRotation(const std::string& rotation);
    void rotate();

    std::string _path;
    std::string _secondaryPath;
    std::string _rotation = "never";
    std::uint64_t _limit = 0;
    bool _flush = true;
    std::unique_ptr<LogFile> _pFile;
    mutable Mutex _mutex;
};

} // namespace Tovra

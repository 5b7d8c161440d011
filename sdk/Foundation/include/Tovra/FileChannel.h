// A channel that appends each message's text as one line to a log file and, driven by three
// pluggable strategies, rotates the file, archives the old one (optionally gzip-compressed in
// the background) and purges old archives.
//
// Properties (setProperty/getProperty), with their defaults:
//   "path"         ""       the log file's path (UTF-8)
//   "times"        "utc"    "utc" or "local": the clock for time-of-day rotation and timestamped archives
//   "rotation"     ""       "never", a size ("1024K", "2M", "500"), an interval ("2 hours", "daily",
//                           "weekly", "monthly", "n seconds|minutes|hours|days|weeks|months") or a
//                           time of day ("MM", "HH:MM", "Weekday, HH:MM")
//   "archive"      ""       "number" (p.0, p.1, ...) or "timestamp" (p.YYYYmmddHHMMSSiii)
//   "compress"     "false"  gzip archived files on a worker thread
//   "purgeAge"     ""       delete archives older than "n seconds|minutes|hours|days|weeks|months"
//   "purgeCount"   ""       keep at most n archives
//   "flush"        "true"   flush the file after every line
//   "rotateOnOpen" "false"  archive a non-empty file when the channel opens
// Malformed values throw InvalidArgumentException (or PropertyNotSupportedException for an
// unknown "times" value or property name) and leave the previous setting in place.
//
// Thread safety: open, close, log and setProperty hold the channel's mutex, so lines from
// several threads are written whole. Open and write failures propagate to the caller of log()
// as OpenFileException / WriteFileException; a failed archive does not stop logging. Neither
// does a compression still running when the file is due: the rotation is put off (the file grows
// past its limit meanwhile) and made by the first message after the compression has finished.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Mutex.h"
#include "Tovra/Timestamp.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class LogFile;
class ArchiveCompressor;
class RotateStrategy;
class ArchiveStrategy;
class PurgeStrategy;

class FileChannel : public Channel {
public:
    using Ptr = AutoPtr<FileChannel>;

    FileChannel();
    explicit FileChannel(const std::string& path);

    // Creates the log file object for "path" unless one is open; with "rotateOnOpen" a
    // non-empty file is archived (and archives purged) first.
    void open() override;
    // Closes the log file; the next log() opens it again.
    void close() override;
    // Opens if needed, rotates when the rotate strategy says so, then writes the text.
    void log(const Message& msg) override;

    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;

    // The open log file's creation date and size (0 and now when none is open).
    Timestamp creationDate() const;
    std::uint64_t size() const;
    std::string path() const;

    // The archive strategy's compressor, null until a compressed archive was made. Lets a caller
    // (tests, shutdown) wait until background compression has finished.
    ArchiveCompressor* compressor() const;

    static const std::string PROP_PATH;
    static const std::string PROP_TIMES;
    static const std::string PROP_ROTATION;
    static const std::string PROP_ARCHIVE;
    static const std::string PROP_COMPRESS;
    static const std::string PROP_PURGEAGE;
    static const std::string PROP_PURGECOUNT;
    static const std::string PROP_FLUSH;
    static const std::string PROP_ROTATEONOPEN;

protected:
    ~FileChannel() override;

private:
    void setTimes(const std::string& times);
    void setRotation(const std::string& rotation);
    void setArchive(const std::string& archive);
    void setCompress(const std::string& compress);
    void setPurgeAge(const std::string& age);
    void setPurgeCount(const std::string& count);
    // Answers false when the archive strategy put the rotation off.
    bool rotate();
    void purge();

    std::string _path;
    std::string _times = "utc";
    std::string _rotation;
    std::string _archive;
    bool _compress = false;
    std::string _purgeAge;
    std::string _purgeCount;
    bool _flush = true;
    bool _rotateOnOpen = false;
    bool _rotationDue = false;
    std::unique_ptr<LogFile> _pFile;
    std::unique_ptr<RotateStrategy> _pRotateStrategy;
    std::unique_ptr<ArchiveStrategy> _pArchiveStrategy;
    std::unique_ptr<PurgeStrategy> _pPurgeStrategy;
    mutable Mutex _mutex;
};

} // namespace Tovra

// How a FileChannel renames a full log file out of the way. Strategies are owned by one
// channel and called under its mutex.
//
// Moving an archive is ".gz"-aware: when a name no longer exists because its file was
// compressed meanwhile, its ".gz" form is moved instead (keeping the suffix). With compression
// on, a freshly archived file is handed to the strategy's ArchiveCompressor, which works on it
// without the channel's lock. While it does, no archive is renamed: renumbering would move the
// file under the compressor, which then deletes whatever has taken its name. archive() then
// leaves the file where it is, and the channel keeps writing to it until the compression is done.
#pragma once

#include "Tovra/AutoPtr.h"

#include <memory>
#include <string>

namespace Tovra {

class ArchiveCompressor;
class LogFile;

class ArchiveStrategy {
public:
    ArchiveStrategy();
    virtual ~ArchiveStrategy();
    ArchiveStrategy(const ArchiveStrategy&) = delete;
    ArchiveStrategy& operator=(const ArchiveStrategy&) = delete;

    // Closes the file, renames it to its archive name and answers a fresh LogFile for the same
    // path. While canArchiveNow() is false it answers the file itself, untouched. Throws
    // FileException (or a subclass) when a rename fails.
    virtual std::unique_ptr<LogFile> archive(std::unique_ptr<LogFile> file) = 0;
    // False while a compression of an earlier archive is still queued or running; never waits.
    bool canArchiveNow() const;

    void compress(bool flag = true) { _compress = flag; }
    bool isCompressing() const { return _compress; }
    // Null until the first compressed archive.
    ArchiveCompressor* compressor() const { return _pCompressor.get(); }

protected:
    // Moves from to to; see the header comment.
    void moveFile(const std::string& from, const std::string& to);
    // Whether the name, or with compression on its ".gz" form, exists.
    bool exists(const std::string& name) const;
    // Frees base + ".0" by shifting base.(n-1) to base.n down to base to base.0. Only while
    // canArchiveNow() holds.
    void shift(const std::string& base);

private:
    bool _compress = false;
    AutoPtr<ArchiveCompressor> _pCompressor;
};

// Names archives path.0 (newest), path.1, ...
class ArchiveByNumberStrategy : public ArchiveStrategy {
public:
    std::unique_ptr<LogFile> archive(std::unique_ptr<LogFile> file) override;
};

// Names archives path.YYYYmmddHHMMSSiii with the current UTC or local time; a name taken
// already is shifted to name.0, name.1, ... first.
class ArchiveByTimestampStrategy : public ArchiveStrategy {
public:
    explicit ArchiveByTimestampStrategy(bool local);
    std::unique_ptr<LogFile> archive(std::unique_ptr<LogFile> file) override;

private:
    bool _local;
};

} // namespace Tovra

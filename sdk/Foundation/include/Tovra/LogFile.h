// One log file, opened for appending on the first write. Not thread-safe: owned and locked by
// one channel.
//
// Lines end in CR LF on Windows (every LF of the text is written as CR LF, and CR LF is
// appended) and in LF elsewhere (one LF appended).
#pragma once

#include "Tovra/Timestamp.h"

#include <cstdint>
#include <string>

namespace Tovra {

class LogFile {
public:
    // Records the path (UTF-8) and the creation date; opens nothing. The creation date is now
    // for a missing file, the last-modified time for an existing empty file, else the file's
    // creation time (on Linux: its birth time where the file system keeps one, else its
    // last-modified time).
    explicit LogFile(const std::string& path);
    ~LogFile(); // closes the file
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating) the file on first use, positioned at its end, and takes the creation
    // date again; missing directories of the path are created first (POSIX: mode 0700). On
    // POSIX the file is the owner's alone (created, or narrowed, to mode 0600), and a symbolic
    // link or anything but a regular file at the path is refused. Throws OpenFileException with
    // the path when that fails. Writes the text as
    // one line; with flush set, the data is flushed to the disk. A failed write or flush
    // throws WriteFileException with the path.
    void write(const std::string& text, bool flush = true);

    // Before opening: the existing file's size, or 0. After opening: the current file position.
    std::uint64_t size() const;
    Timestamp creationDate() const { return _creationDate; }
    const std::string& path() const { return _path; }

private:
    // A HANDLE on Windows, a file descriptor elsewhere; -1 while closed.
    using NativeHandle = std::intptr_t;
    static constexpr NativeHandle INVALID = -1;

    void open();
    void close() noexcept;
    // The creation date rule of the constructor, for the file at _path.
    Timestamp fileCreationDate() const;

    std::string _path;
    NativeHandle _handle = INVALID;
    Timestamp _creationDate;
};

} // namespace Tovra

// POSIX: log file I/O with open/write/fdatasync; lines end in LF; creation date from statx.
#include "Tovra/LogFile.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovra {

namespace {

// The file's birth time where the kernel and file system report one; else its last-modified
// time. Answers false when the file does not exist.
bool fileTimes(const std::string& path, Timestamp& created, Timestamp& modified, std::uint64_t& size)
{
    auto toTs = [](const struct statx_timestamp& t) { return Timestamp(t.tv_sec * 1000000LL + t.tv_nsec / 1000); };
    struct statx sx{};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &sx) != 0) return false;
    modified = toTs(sx.stx_mtime);
    created = (sx.stx_mask & STATX_BTIME) ? toTs(sx.stx_btime) : modified;
    size = sx.stx_size;
    return true;
}

// The directories a log file needs, made for the owner alone. An existing directory is left as
// it is.
void makeLogDirectories(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string dir = path.substr(0, slash);
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) return;
    makeLogDirectories(dir);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw OpenFileException(path, errno);
}

} // namespace

LogFile::LogFile(const std::string& path) : _path(path) { _creationDate = fileCreationDate(); }

LogFile::~LogFile() { close(); }

Timestamp LogFile::fileCreationDate() const
{
    Timestamp created, modified;
    std::uint64_t size = 0;
    if (!fileTimes(_path, created, modified, size)) return Timestamp();
    return size == 0 ? modified : created;
}

void LogFile::open()
{
    makeLogDirectories(_path);
    // A log may hold what the user typed: readable by the owner alone. A link planted in the
    // directory would make us append to a file of the planter's choosing, and a FIFO would block
    // the open without end; both are refused.
    const int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) throw OpenFileException(_path, errno);
    struct stat st{};
    int error = 0;
    if (::fstat(fd, &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (::fchmod(fd, 0600) != 0 || ::fcntl(fd, F_SETFL, O_APPEND) != 0) error = errno;
    if (error != 0) {
        ::close(fd);
        throw OpenFileException(_path, error);
    }
    _handle = fd;
    // O_APPEND writes at the end anyway; seeking there makes size() answer the length at once.
    ::lseek(fd, 0, SEEK_END);
    _creationDate = fileCreationDate();
}

void LogFile::close() noexcept
{
    if (_handle != INVALID) ::close(int(_handle));
    _handle = INVALID;
}

void LogFile::write(const std::string& text, bool flush)
{
    if (_handle == INVALID) open();
    const std::string line = text + '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(int(_handle), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw WriteFileException(_path, errno);
        p += n;
        left -= std::size_t(n);
    }
    if (flush && ::fdatasync(int(_handle)) != 0) throw WriteFileException(_path, errno);
}

std::uint64_t LogFile::size() const
{
    if (_handle != INVALID) {
        const off_t pos = ::lseek(int(_handle), 0, SEEK_CUR);
        return pos < 0 ? 0 : std::uint64_t(pos);
    }
    struct stat st{};
    return ::stat(_path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

} // namespace Tovra

// POSIX: file locations, locks and atomic replacement of the registry files.
#include "RegistryFile.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovra::Util {

namespace {

// Larger files are not ours: the program keeps a few hundred bytes per connection.
constexpr off_t maxFileSize = 16 * 1024 * 1024;

// Unset or relative values give "", and callers then fall back to their default.
std::string envDir(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules ignore relative paths.
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string homeDir()
{
    // An empty HOME counts as unset; the password entry comes next and "/" last.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// Owns one descriptor and closes it on destruction or reassignment; moving leaves the source at
// -1, so it closes nothing.
class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    ~Fd()
    {
        if (_fd >= 0) ::close(_fd);
    }
    Fd(Fd&& other) noexcept : _fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (_fd >= 0) ::close(_fd);
            _fd = other.release();
        }
        return *this;
    }
    int get() const { return _fd; }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

// The message carries the path and the system's error text, and the error number goes with it.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error)
{
    throw SystemException(what, path + ": " + std::strerror(error), error);
}

// The lock is released when the descriptor closes.
Fd lockFile(const std::string& path, bool exclusive, mode_t mode)
{
    // Locks are taken on a separate file, because the registry file itself is replaced by rename
    // and a lock on the old inode would not guard the new one.
    const std::string lockPath = path + ".lock";
    Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
    // A reader in a directory it may not write (the system directory) can still open an
    // existing lock file; without one it reads unlocked, which the atomic rename makes safe.
    if (fd.get() < 0 && !exclusive) fd = Fd(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (exclusive) fail("Cannot create registry lock file", lockPath, errno);
        return fd;
    }
    // Readers share a lock and a writer holds it alone; an interrupted wait is retried.
    while (::flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH) != 0)
        if (errno != EINTR) fail("Cannot lock registry file", lockPath, errno);
    return fd;
}

bool readText(const std::string& path, std::string& text)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is reported as false rather than as an error, so a file removed after the
        // check in read() counts as empty.
        if (errno == ENOENT) return false;
        fail("Cannot read registry file", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("Cannot read registry file", path, errno);
    // The size is checked before reading and again while reading, since the file may grow in
    // between.
    if (st.st_size > maxFileSize)
        throw DataFormatException("Damaged registry file", path + ", line 1: larger than 16 MiB");
    text.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read registry file", path, errno);
        }
        text.append(buf, std::size_t(n));
        if (text.size() > std::size_t(maxFileSize))
            throw DataFormatException("Damaged registry file", path + ", line 1: larger than 16 MiB");
    }
    return true;
}

void makeDirectories(const std::string& dir, mode_t mode)
{
    // Creates each ancestor in turn, starting past the leading "/": "/a/b/c" tries "/a", "/a/b"
    // and "/a/b/c".
    for (std::size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        struct stat st {};
        // An existing part is accepted, also when mkdir fails with another error, such as a denied
        // permission, but stat shows a directory.
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST && !(::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            fail("Cannot create registry directory", part, errno);
    }
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string dirName(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Only called under the exclusive lock: every temporary file present then is a dead writer's.
void removeLeftovers(const std::string& path)
{
    // Matches the names that replaceFile() builds from the mkostemp template.
    const std::string prefix = baseName(path) + ".tmp.";
    DIR* dir = ::opendir(dirName(path).c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlink((dirName(path) + "/" + entry->d_name).c_str());
    ::closedir(dir);
}

void writeAll(int fd, const std::string& text, const std::string& path)
{
    // Loops because write may accept only part of the text, and retries on interruption.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write registry file", path, errno);
        }
        done += std::size_t(n);
    }
}

void replaceFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::string tmp = path + ".tmp.XXXXXX";
    // mkostemp replaces the six X's with a unique suffix; the file is created in the same
    // directory so the rename stays on one file system.
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("Cannot write registry file", tmp, errno);
    try {
        // fchmod sets the final mode, since mkostemp creates the file readable by its owner only.
        if (::fchmod(fd.get(), mode) != 0) fail("Cannot write registry file", tmp, errno);
        writeAll(fd.get(), text, tmp);
        // The data reaches the disk before the rename, so a crash leaves either the old file or
        // the whole new one.
        if (::fsync(fd.get()) != 0) fail("Cannot write registry file", tmp, errno);
        if (::close(fd.release()) != 0) fail("Cannot write registry file", tmp, errno);
        // rename replaces the file atomically: readers without a lock see either the old text or
        // the new one, never a partial write.
        if (::rename(tmp.c_str(), path.c_str()) != 0) fail("Cannot write registry file", path, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // The rename itself lasts only once the directory is on disk too.
    Fd dir(::open(dirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or sync the directory is ignored; the new file is already in place.
    if (dir.get() >= 0) ::fsync(dir.get());
}

} // namespace

RegistryFile::RegistryFile(const std::string& rootName) : _rootName(rootName) {}

std::string RegistryFile::directory() const
{
    // The current user's root lives under XDG_CONFIG_HOME, or ~/.config when that is unset; every
    // other root shares one system directory, which an environment variable can override.
    if (_rootName == "HKEY_CURRENT_USER") {
        const std::string config = envDir("XDG_CONFIG_HOME");
        return (config.empty() ? homeDir() + "/.config" : config) + "/quorvan";
    }
    const std::string system = envDir("QUORVAN_SYSTEM_CONFIG_DIR");
    return system.empty() ? std::string("/etc/quorvan") : system;
}

std::string RegistryFile::path() const { return directory() + "/" + _rootName + ".reg"; }

RegistryDocument RegistryFile::read() const
{
    const std::string file = path();
    std::string text;
    // A missing file reads as an empty document without creating a lock file, which a reader might
    // not be permitted to create.
    if (::access(file.c_str(), F_OK) != 0 && errno == ENOENT) return RegistryDocument();
    // The shared lock is held until the document is parsed, so a writer cannot replace the file in
    // the middle of a read.
    const Fd lock = lockFile(file, false, 0644);
    if (!readText(file, text)) return RegistryDocument();
    return RegistryDocument::parse(text, _rootName, file);
}

void RegistryFile::update(const std::function<bool(RegistryDocument&)>& change) const
{
    const bool user = _rootName == "HKEY_CURRENT_USER";
    const mode_t fileMode = user ? 0600 : 0644;
    const std::string file = path();
    // The user's directory and file are private (0700 and 0600); the system ones are readable by
    // all (0755 and 0644).
    makeDirectories(directory(), user ? 0700 : 0755);
    // The exclusive lock covers read, change and write, so concurrent updates cannot lose each
    // other's changes.
    const Fd lock = lockFile(file, true, fileMode);
    std::string text;
    RegistryDocument doc = readText(file, text) ? RegistryDocument::parse(text, _rootName, file) : RegistryDocument();
    // When change returns false nothing is written, and the file and its time stamps stay as they
    // were.
    if (!change(doc)) return;
    // Safe only here: no other writer can be in the middle of a replace while the exclusive lock
    // is held.
    removeLeftovers(file);
    replaceFile(file, doc.text(_rootName), fileMode);
}

} // namespace Tovra::Util

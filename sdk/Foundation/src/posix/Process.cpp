// POSIX: children started with posix_spawn, followed through a pidfd, reaped with waitpid.
#include "Tovra/Process.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Tovra {

namespace {

[[noreturn]] void throwKillError(int error)
{
    if (error == EPERM) throw NoPermissionException("cannot kill process", error);
    if (error == ESRCH) throw NotFoundException("cannot kill process", error);
    throw SystemException("cannot kill process", error);
}

} // namespace

class ProcessHandleImpl {
public:
    explicit ProcessHandleImpl(pid_t pid) : _pid(pid)
    {
        // A pidfd turns "has the child ended" into a descriptor that poll can wait on with a
        // deadline. Kernels or sandboxes without it fall back to polling waitpid.
        _pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    }
    ~ProcessHandleImpl()
    {
        if (_pidfd >= 0) ::close(_pidfd);
    }
    ProcessHandleImpl(const ProcessHandleImpl&) = delete;
    ProcessHandleImpl& operator=(const ProcessHandleImpl&) = delete;

    pid_t pid() const { return _pid; }

    // The lock is never held while waiting: kill takes it to learn whether the child is reaped,
    // and a child that has ended but is not reaped keeps its id, so what kill signals under
    // the lock is always our child.
    int wait()
    {
        for (;;) {
            waitUntilEnded();
            std::lock_guard<std::mutex> lock(_mutex);
            if (_reaped || reapNow()) return _exitCode;
        }
    }

    bool tryWait(long timeoutMs, int& exitCode)
    {
        if (!hasEnded(timeoutMs)) return false;
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_reaped && !reapNow()) return false;
        exitCode = _exitCode;
        return true;
    }

    void kill()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_reaped) return;
        if (::kill(_pid, SIGKILL) != 0) throwKillError(errno);
    }

private:
    [[noreturn]] void waitFailed(int error) const
    {
        throw SystemException("Wait failed for process", std::to_string(_pid), error);
    }

    bool reaped()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _reaped;
    }

    // Returns once the child can be reaped, without reaping it.
    void waitUntilEnded()
    {
        siginfo_t info{};
        while (::waitid(P_PID, id_t(_pid), &info, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            // Another waiter of this handle reaped it meanwhile.
            if (errno == ECHILD && reaped()) return;
            waitFailed(errno);
        }
    }

    bool hasEnded(long timeoutMs)
    {
        if (reaped()) return true;
        if (_pidfd >= 0) {
            pollfd p{_pidfd, POLLIN, 0};
            int rc;
            while ((rc = ::poll(&p, 1, int(timeoutMs < 0 ? 0 : timeoutMs))) < 0 && errno == EINTR) {
            }
            if (rc < 0) waitFailed(errno);
            return rc > 0;
        }
        for (long waited = 0;; waited += 5) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(_pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
                if (errno == ECHILD && reaped()) return true;
                if (errno != EINTR) waitFailed(errno);
            } else if (info.si_pid == _pid) {
                return true;
            }
            if (waited >= timeoutMs) return false;
            ::usleep(5000);
        }
    }

    // Called with the lock held.
    bool reapNow()
    {
        int status = 0;
        const pid_t rc = ::waitpid(_pid, &status, WNOHANG);
        if (rc < 0) waitFailed(errno);
        if (rc == 0) return false;
        _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        _reaped = true;
        return true;
    }

    pid_t _pid;
    int _pidfd = -1;
    std::mutex _mutex;
    bool _reaped = false;
    int _exitCode = 0;
};

long ProcessHandle::id() const { return long(_impl->pid()); }
int ProcessHandle::wait() const { return _impl->wait(); }
bool ProcessHandle::tryWait(long timeoutMs, int& exitCode) const { return _impl->tryWait(timeoutMs, exitCode); }

long Process::id() { return long(::getpid()); }

namespace {

// Owns descriptors until they are handed on; every descriptor of ours is close-on-exec, so a
// child gets only what the file actions give it.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

struct Pipe {
    Descriptor read, write;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemException("Cannot create pipe", errno);
        read.fd = fds[0];
        write.fd = fds[1];
    }
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &_actions; }

    void open(int target, const std::string& path, int flags)
    {
        ::posix_spawn_file_actions_addopen(&_actions, target, path.c_str(), flags, 0600);
    }
    void dup(int fd, int target) { ::posix_spawn_file_actions_adddup2(&_actions, fd, target); }

private:
    posix_spawn_file_actions_t _actions;
};

// Sets up one of the child's standard descriptors. The parent's pipe ends come back in pipeEnd.
void planStream(SpawnActions& actions, Process::Stream stream, int target, const std::string& path,
                std::unique_ptr<Pipe>& pipe, long long& pipeEnd)
{
    switch (stream) {
    case Process::Stream::Inherit:
        return;
    case Process::Stream::Null:
        actions.open(target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        return;
    case Process::Stream::File:
        actions.open(target, path, O_WRONLY | O_CREAT | O_TRUNC);
        return;
    case Process::Stream::Pipe:
        if (!pipe) {
            pipe = std::make_unique<Pipe>();
            pipeEnd = target == 0 ? pipe->write.fd : pipe->read.fd;
        }
        actions.dup(target == 0 ? pipe->read.fd : pipe->write.fd, target);
        return;
    }
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ProcessHandle Process::launch(const std::string& command, const Args& args, Options& options)
{
    options.inputPipe = options.outputPipe = -1;
    SpawnActions actions;
    std::unique_ptr<Pipe> input, output;
    planStream(actions, options.standardInput, 0, std::string(), input, options.inputPipe);
    planStream(actions, options.standardOutput, 1, options.outputPath, output, options.outputPipe);
    // Standard error in a pipe shares the output's pipe: one stream in the order written.
    planStream(actions, options.standardError, 2, options.errorPath, output, options.outputPipe);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (options.newProcessGroup) {
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<std::string> argStrings{command};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = environmentWith(options.extraEnvironment);
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);

    pid_t pid = 0;
    // Without a "/" the command is looked up in PATH, as a shell would.
    const bool search = command.find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid, command.c_str(), actions.get(), &attributes, argv.data(), envp.data())
                          : ::posix_spawn(&pid, command.c_str(), actions.get(), &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        options.inputPipe = options.outputPipe = -1;
        throw SystemException("Cannot launch process", command, rc);
    }
    // The child holds its own copies now; the parent keeps only its ends.
    if (input) input->write.release();
    if (output) output->read.release();
    return ProcessHandle(std::make_shared<ProcessHandleImpl>(pid));
}

void Process::kill(long pid)
{
    if (pid <= 0) throwKillError(ESRCH); // never a process group
    if (::kill(pid_t(pid), SIGKILL) != 0) throwKillError(errno);
}

void Process::kill(const ProcessHandle& handle) { handle._impl->kill(); }

void Process::requestTermination(const ProcessHandle& handle)
{
    if (::kill(pid_t(handle.id()), SIGTERM) != 0) throwKillError(errno);
}

long Process::readPipe(long long pipe, char* buffer, long size)
{
    ssize_t n;
    while ((n = ::read(int(pipe), buffer, std::size_t(size))) < 0 && errno == EINTR) {
    }
    if (n < 0) throw SystemException("Cannot read from pipe", errno);
    return long(n);
}

void Process::closePipe(long long pipe)
{
    if (pipe >= 0) ::close(int(pipe));
}

} // namespace Tovra

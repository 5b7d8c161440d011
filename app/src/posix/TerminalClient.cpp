// POSIX: following a client in a terminal window through the reports of its wrapper script.
#include "TerminalClient.h"

#include "Tovra/Exception.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Quorvex {

namespace {

using Clock = std::chrono::steady_clock;

const char* const terminalProgram = "x-terminal-emulator";

// The reports are two short lines; more than this at once is not our wrapper speaking.
constexpr std::size_t MAX_REPORT_BYTES = 64;

// What the shell reports for a client ended by the hang-up that closing its window sends.
constexpr int HANGUP_EXIT_CODE = 128 + SIGHUP;

// The terminal runs the wrapper as its session leader, so the client runs in the wrapper's
// process group. The wrapper opens the FIFO only while it is one (we remove it once we stop
// listening, and a client must never run unfollowed), keeps it open until it ends itself, so
// that the end of data tells us it has gone, and closes it for the client, so that nothing the
// client leaves behind holds it. The end is reported before the closing text, which may wait
// for Enter for a long time.
std::string wrapperScript(const std::string& closingText)
{
    return "[ -p \"$1\" ] && exec 3>\"$1\" || exit 127\n"
           "shift\n"
           "printf 'started %s\\n' \"$$\" >&3\n"
           "\"$@\" 3>&-\n"
           "s=$?\n"
           "printf 'ended %s\\n' \"$s\" >&3\n"
           "printf '%s' '" +
           closingText +
           "'\n"
           "read -r _\n"
           "exit $s\n";
}

[[noreturn]] void throwKillError(int error)
{
    if (error == EPERM) throw Tovra::NoPermissionException("cannot kill process", error);
    throw Tovra::SystemException("cannot kill process", error);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : _fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }
    void reset(int fd = -1)
    {
        if (_fd >= 0) ::close(_fd);
        _fd = fd;
    }

private:
    int _fd;
};

// Lets kill wake the thread that polls for reports.
struct WakePipe {
    Descriptor read, write;
    WakePipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw Tovra::SystemException("Cannot create pipe", errno);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

// A FIFO in a fresh directory that only this user may enter (mkdtemp makes it 0700), under
// $XDG_RUNTIME_DIR when there is one, since that is the user's own.
class ReportChannel {
public:
    ReportChannel()
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string base =
            runtime && *runtime == '/' ? std::string(runtime) : std::filesystem::temp_directory_path().string();
        std::string directory = base + "/quorvex-XXXXXX";
        if (!::mkdtemp(directory.data()))
            throw Tovra::SystemException("Cannot create a private directory in", base, errno);
        _directory = directory;
        _path = directory + "/report";
        // Non-blocking: the open returns before any writer comes, and no read ever waits.
        if (::mkfifo(_path.c_str(), 0600) != 0 ||
            (_fd.reset(::open(_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), _fd.get() < 0)) {
            const int error = errno;
            remove();
            throw Tovra::SystemException("Cannot create FIFO", _path, error);
        }
    }
    ~ReportChannel() { remove(); }
    ReportChannel(const ReportChannel&) = delete;
    ReportChannel& operator=(const ReportChannel&) = delete;

    const std::string& path() const { return _path; }
    int fd() const { return _fd.get(); }
    // The open descriptor stays; only the name goes, so that nobody opens the FIFO any more.
    void remove()
    {
        if (_directory.empty()) return;
        ::unlink(_path.c_str());
        ::rmdir(_directory.c_str());
        _directory.clear();
    }

private:
    std::string _directory;
    std::string _path;
    Descriptor _fd;
};

// "<prefix><digits>" with 1 to maxDigits digits.
bool reportedNumber(const std::string& line, const std::string& prefix, std::size_t maxDigits, unsigned long& value)
{
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string digits = line.substr(prefix.size());
    if (digits.empty() || digits.size() > maxDigits) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

int pollTimeout(Clock::time_point until)
{
    if (until == Clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

class TerminalClient final : public ClientProcess {
public:
    TerminalClient(const ClientCommand& command, const Tovra::Process::Args& args, const std::string& closingText);
    ~TerminalClient() override;
    TerminalClient(const TerminalClient&) = delete;
    TerminalClient& operator=(const TerminalClient&) = delete;

    void waitStarted() override { follow(Phase::Running, Clock::time_point::max()); }
    int wait() override;
    bool tryWait(long timeoutMs, int& exitCode) override;
    void kill() override;

private:
    enum class Phase { Starting, Running, Ended };

    bool follow(Phase wanted, Clock::time_point deadline);
    // The members below are called with _mutex held.
    void drainReports();
    void readReports();
    void handleLine(const std::string& line);
    void started(pid_t wrapper);
    void wrapperGone();
    void terminalEnded();
    bool wrapperRuns() const;
    void hangUp();
    void fail(const Tovra::Exception& failure);

    const std::string _program;
    ReportChannel _channel;
    WakePipe _wake;
    std::optional<Tovra::ProcessHandle> _terminal;
    // Readable once the terminal process has ended; only the waiting thread uses it.
    Descriptor _terminalWatch;
    const std::chrono::milliseconds _startTimeout;
    Clock::time_point _startDeadline;

    std::mutex _mutex;
    Phase _phase = Phase::Starting;
    std::string _pending;
    pid_t _group = 0; // the wrapper's process group, once it reported and leads one
    bool _terminalEnded = false;
    bool _killed = false;
    int _exitCode = HANGUP_EXIT_CODE;
    std::unique_ptr<Tovra::Exception> _failure;
};

TerminalClient::TerminalClient(const ClientCommand& command, const Tovra::Process::Args& args,
                               const std::string& closingText)
    : _program(clientProgramName(command.program)), _startTimeout(command.terminalStartTimeout)
{
    Tovra::Process::Args terminalArgs = {"-T", command.consoleTitle, "-e", "/bin/sh", "-c",
                                         wrapperScript(closingText), "sh", _channel.path(), command.program};
    terminalArgs.insert(terminalArgs.end(), args.begin(), args.end());
    _terminal = Tovra::Process::launch(terminalProgram, terminalArgs);
    // Without pidfds (kernels before 5.3) a terminal that fails is noticed at the start
    // deadline only; the unreaped child keeps its id, so the descriptor is the terminal's.
    _terminalWatch.reset(int(::syscall(SYS_pidfd_open, pid_t(_terminal->id()), 0)));
    _startDeadline = Clock::now() + _startTimeout;
}

TerminalClient::~TerminalClient()
{
    std::lock_guard<std::mutex> lock(_mutex);
    try {
        // A start reported just as kill came still gets its hang-up.
        if (_killed) drainReports();
        int code = 0;
        _terminal->tryWait(0, code); // no zombie of a terminal that stayed until Enter
    } catch (...) {
    }
}

int TerminalClient::wait()
{
    follow(Phase::Ended, Clock::time_point::max());
    std::lock_guard<std::mutex> lock(_mutex);
    return _exitCode;
}

bool TerminalClient::tryWait(long timeoutMs, int& exitCode)
{
    if (!follow(Phase::Ended, Clock::now() + std::chrono::milliseconds(std::max(0L, timeoutMs)))) return false;
    std::lock_guard<std::mutex> lock(_mutex);
    exitCode = _exitCode;
    return true;
}

void TerminalClient::kill()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_killed) return;
    // A start already reported decides what to end.
    drainReports();
    _killed = true;
    const char wake = 0;
    if (::write(_wake.write.get(), &wake, 1) < 0) {
        // Full means a wake-up is pending already.
    }
    // A wrapper yet to start finds no FIFO and ends without running the client.
    _channel.remove();
    if (_group != 0) {
        if (wrapperRuns()) hangUp();
    } else if (!_terminalEnded) {
        // No process group of the client's to hang up (no report yet, or a terminal that runs
        // its command in a group of ours): the terminal itself ends.
        Tovra::Process::kill(*_terminal);
    }
}

bool TerminalClient::follow(Phase wanted, Clock::time_point deadline)
{
    for (;;) {
        int timeoutMs = 0;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_failure) _failure->rethrow();
            if (_phase >= wanted || _killed) return true;
            const auto now = Clock::now();
            if (_phase == Phase::Starting && now >= _startDeadline) {
                const auto seconds = std::chrono::ceil<std::chrono::seconds>(_startTimeout).count();
                fail(Tovra::TimeoutException(std::string(terminalProgram) + " did not start " + _program + " within " +
                                             std::to_string(seconds) + " s"));
                continue;
            }
            if (now >= deadline) return false;
            timeoutMs = pollTimeout(_phase == Phase::Starting ? std::min(deadline, _startDeadline) : deadline);
        }
        pollfd fds[] = {{_channel.fd(), POLLIN, 0}, {_wake.read.get(), POLLIN, 0}, {_terminalWatch.get(), POLLIN, 0}};
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR)
            throw Tovra::SystemException("Cannot wait for the terminal", errno);
        std::lock_guard<std::mutex> lock(_mutex);
        if (fds[0].revents != 0) readReports();
        if (fds[2].revents != 0) terminalEnded();
    }
}

void TerminalClient::drainReports()
{
    pollfd p{_channel.fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) readReports();
}

void TerminalClient::readReports()
{
    char buffer[MAX_REPORT_BYTES];
    while (_phase != Phase::Ended) {
        const ssize_t n = ::read(_channel.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0) return fail(Tovra::SystemException("Cannot read the terminal's report", errno));
        // Read only when poll said so: before any writer came, a FIFO reads as ended too.
        if (n == 0) return wrapperGone();
        _pending.append(buffer, std::size_t(n));
        for (std::size_t end; _phase != Phase::Ended && (end = _pending.find('\n')) != std::string::npos;) {
            const std::string line = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            handleLine(line);
        }
        if (_pending.size() > MAX_REPORT_BYTES)
            return fail(Tovra::SystemException("Unexpected report from the terminal"));
    }
}

void TerminalClient::handleLine(const std::string& line)
{
    unsigned long value = 0;
    if (_phase == Phase::Starting && reportedNumber(line, "started ", 7, value) && value > 1)
        return started(pid_t(value));
    if (_phase == Phase::Running && reportedNumber(line, "ended ", 3, value) && value <= 255) {
        _exitCode = int(value);
        _phase = Phase::Ended;
        return;
    }
    // Not shown: the text is not ours.
    fail(Tovra::SystemException("Unexpected report from the terminal"));
}

void TerminalClient::started(pid_t wrapper)
{
    _phase = Phase::Running;
    // The wrapper holds the FIFO open now; nobody else has reason to open it.
    _channel.remove();
    // Only a group that the wrapper leads is the client's alone, and never ours. A terminal
    // that runs its command in place, in a process group of ours, leaves the client to the
    // terminal's end.
    if (::getpgid(wrapper) == wrapper && wrapper != ::getpgrp()) _group = wrapper;
    if (_killed && _group != 0) hangUp();
}

void TerminalClient::wrapperGone()
{
    if (_phase == Phase::Starting)
        return fail(Tovra::SystemException("The terminal's script ended before it started " + _program));
    // A window closed under the client hangs it up; the wrapper went with it, unreported.
    _phase = Phase::Ended;
}

void TerminalClient::terminalEnded()
{
    int code = 0;
    if (!_terminal->tryWait(0, code)) return;
    _terminalWatch.reset();
    _terminalEnded = true;
    // A terminal that hands its window to a server ends at once, and well; the wrapper's
    // report is still to come then.
    if (_phase == Phase::Starting && code != 0)
        fail(Tovra::SystemException(std::string(terminalProgram) + " exited with code " + std::to_string(code) +
                                    " before it started " + _program));
}

bool TerminalClient::wrapperRuns() const
{
    pollfd p{_channel.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0 || (p.revents & (POLLHUP | POLLERR)) == 0;
}

void TerminalClient::hangUp()
{
    // As closing the window would; the termination request is for a client that ignores
    // hang-ups. The group cannot have gone to another process while the wrapper runs: it
    // leads the group under its own id.
    for (int signal : {SIGHUP, SIGTERM})
        if (::kill(-_group, signal) != 0 && errno != ESRCH) throwKillError(errno);
}

void TerminalClient::fail(const Tovra::Exception& failure)
{
    if (_phase == Phase::Starting && !_terminalEnded) {
        // A terminal that never ran the wrapper closes instead of staying empty.
        try {
            Tovra::Process::kill(*_terminal);
        } catch (Tovra::Exception&) {
        }
    }
    _channel.remove();
    _failure.reset(failure.clone());
    _phase = Phase::Ended;
}

} // namespace

std::shared_ptr<ClientProcess> startInTerminal(const ClientCommand& command, const Tovra::Process::Args& args,
                                               const std::string& closingText)
{
    return std::make_shared<TerminalClient>(command, args, closingText);
}

} // namespace Quorvex

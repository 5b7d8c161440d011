// POSIX: signals through a self-pipe, and termios for the hidden password prompt.
#include "CliPlatform.h"

#include "Tovra/Exception.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace PorthaulTool::Cli {

namespace {

int wakePipe[2] = {-1, -1};
std::atomic<bool> terminationRequested{false};
std::atomic<bool> reportRequested{false};

void wakeUp()
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

// Only async-signal-safe work: set a flag, write one byte. The report is written by the main
// thread: a stream or a lock is never safe in a signal handler.
extern "C" void onTerminationSignal(int)
{
    terminationRequested = true;
    wakeUp();
}

extern "C" void onReportSignal(int)
{
    reportRequested = true;
    wakeUp();
}

} // namespace

void installTerminationHandlers()
{
    if (::pipe(wakePipe) != 0) throw Tovra::SystemException("Cannot create the signal pipe", errno);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void installReportHandler()
{
    struct sigaction action = {};
    action.sa_handler = onReportSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

void waitForTermination(const std::function<void()>& onReport)
{
    char byte;
    while (!terminationRequested) {
        const auto n = ::read(wakePipe[0], &byte, 1);
        if (n < 0 && errno != EINTR) break;
        if (reportRequested.exchange(false) && onReport && !terminationRequested) onReport();
    }
}

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::string readHiddenLine(const std::string& prompt)
{
    std::cerr << prompt << std::flush;
    termios saved = {};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios hidden = saved;
        hidden.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << std::endl;
    if (!ok) throw Tovra::IOException("No password entered");
    return line;
}

} // namespace PorthaulTool::Cli

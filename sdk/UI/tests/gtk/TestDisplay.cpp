// Linux only: the private Xvfb of the GTK tests.
#include "TestDisplay.h"

#include "Tovra/Exception.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace Tovra::UI::Testing {

namespace {

constexpr int START_DEADLINE_MS = 15000;

pid_t server = 0;

void stopServer()
{
    if (server <= 0) return;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    server = 0;
}

// Xvfb picks a free display number itself and writes it to the descriptor given with -displayfd,
// once it accepts connections: no guessing of numbers that another run may take at once.
std::string startServer()
{
    int fds[2];
    if (::pipe(fds) != 0) throw SystemException("Cannot make a pipe for Xvfb");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    int rc = ::posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw SystemException("Cannot start Xvfb", rc);
    }
    std::atexit(stopServer);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char ch = 0;
    while (::poll(&p, 1, START_DEADLINE_MS) == 1 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    ::close(fds[0]);
    if (number.empty()) throw TimeoutException("Xvfb did not report its display in time");
    return ":" + number;
}

} // namespace

void useTestDisplay()
{
    static const std::string display = startServer();
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // No session bus or accessibility bus exists for the private display; GTK would wait for them.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
}

std::string screenshotPath(const std::string& name)
{
    const char* dir = std::getenv("QUORVEX_SCREENSHOT_DIR");
    std::filesystem::path path = dir && *dir ? dir : TOVRA_UI_SCREENSHOT_DIR;
    std::filesystem::create_directories(path);
    return (path / (name + ".png")).string();
}

} // namespace Tovra::UI::Testing

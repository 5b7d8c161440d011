// A child process for the command-line tests (POSIX): standard input from /dev/null (so the
// program never prompts), standard output through a pipe read line by line, standard error into
// a temporary file read after exit (so a talkative child never blocks on a full pipe). Every
// wait has a deadline; the destructor kills a child that is still running.
#pragma once

#include "LoopbackServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace PorthaulTool::Testing {

class ChildProcess {
public:
    // args[0] is the program's path; extraEnvironment holds "NAME=value" entries added to ours.
    ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {})
    {
        char errName[] = "/tmp/porthaul-cli-stderr-XXXXXX";
        const int errFd = ::mkstemp(errName);
        if (errFd < 0) throw std::runtime_error("mkstemp failed");
        _errPath = errName;
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envStrings(extraEnvironment);
        for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(errFd);
        _out = out[0];
        if (rc != 0) throw std::runtime_error("posix_spawn failed: " + std::to_string(rc));
    }
    ~ChildProcess()
    {
        if (_status < 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_out);
        ::unlink(_errPath.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its newline; "" when none came within the
    // deadline or the output ended.
    std::string readLine(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::size_t newline;
        while ((newline = _pendingOut.find('\n')) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSomeOutput(int(left.count()))) return std::string();
        }
        std::string line = _pendingOut.substr(0, newline);
        _pendingOut.erase(0, newline + 1);
        _allOut += line + "\n";
        return line;
    }
    void signal(int number) { ::kill(_pid, number); }
    // The exit status (128 + the signal for a killed child), or -1 when the child still runs
    // at the deadline.
    int wait(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        Tovra::Net::Testing::waitUntil([this] { return reap(); }, deadline, std::chrono::milliseconds(5));
        return _status;
    }
    // Everything written to standard output (call after wait).
    std::string output()
    {
        while (readSomeOutput(0)) {
        }
        return _allOut + _pendingOut;
    }
    // Everything written to standard error so far.
    std::string errors() const
    {
        std::ifstream in(_errPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    bool readSomeOutput(int timeoutMs)
    {
        pollfd p{_out, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const auto n = ::read(_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        _pendingOut.append(buffer, std::size_t(n));
        return true;
    }
    bool reap()
    {
        int raw = 0;
        if (::waitpid(_pid, &raw, WNOHANG) != _pid) return false;
        _status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

    pid_t _pid = -1;
    int _out = -1;
    int _status = -1;
    std::string _errPath;
    std::string _pendingOut;
    std::string _allOut;
};

} // namespace PorthaulTool::Testing

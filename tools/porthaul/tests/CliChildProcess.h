// A child process for the command-line tests: standard input from the null device (so the
// program never prompts), standard output through a pipe read line by line, standard error into
// a temporary file read after exit (so a talkative child never blocks on a full pipe). Every
// wait has a deadline; the destructor kills a child that is still running. requestStop() is
// what a user's interrupt is on each platform: SIGTERM, or a console break event to the
// child's own process group (which needs a console the child shares); terminate() ends it hard.
#pragma once

#include "LoopbackServer.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <cstdlib>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace PorthaulTool::Testing {

#ifndef _WIN32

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
    void requestStop() { ::kill(_pid, SIGTERM); }
    void terminate() { ::kill(_pid, SIGKILL); }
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

#else

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {})
    {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outWrite = nullptr;
        if (!::CreatePipe(&_out, &outWrite, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
        ::SetHandleInformation(_out, HANDLE_FLAG_INHERIT, 0);
        char dir[MAX_PATH], name[MAX_PATH];
        ::GetTempPathA(MAX_PATH, dir);
        ::GetTempFileNameA(dir, "phc", 0, name);
        _errPath = name;
        HANDLE errFile = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE nul = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = outWrite;
        startup.hStdError = errFile;
        std::string commandLine;
        for (const auto& a : args) commandLine += (commandLine.empty() ? "\"" : " \"") + nativePath(a) + "\"";
        std::string environment = environmentBlock(extraEnvironment);
        PROCESS_INFORMATION info{};
        const BOOL ok = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                                         environment.data(), nullptr, &startup, &info);
        ::CloseHandle(outWrite);
        ::CloseHandle(errFile);
        ::CloseHandle(nul);
        if (!ok) throw std::runtime_error("CreateProcess failed: " + std::to_string(::GetLastError()));
        ::CloseHandle(info.hThread);
        _process = info.hProcess;
        _processId = info.dwProcessId;
    }
    ~ChildProcess()
    {
        if (_status < 0) {
            ::TerminateProcess(_process, 137);
            ::WaitForSingleObject(_process, 10000);
        }
        ::CloseHandle(_process);
        ::CloseHandle(_out);
        ::DeleteFileA(_errPath.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string readLine(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::size_t newline;
        while ((newline = _pendingOut.find('\n')) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSomeOutput(left)) return std::string();
        }
        std::string line = _pendingOut.substr(0, newline);
        _pendingOut.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        _allOut += line + "\n";
        return line;
    }
    void requestStop() { ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, _processId); }
    void terminate() { ::TerminateProcess(_process, 137); }
    int wait(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        if (_status < 0 && ::WaitForSingleObject(_process, DWORD(deadline.count())) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(_process, &code);
            _status = int(code);
        }
        return _status;
    }
    std::string output()
    {
        while (readSomeOutput(std::chrono::milliseconds(0))) {
        }
        std::string text = _allOut + _pendingOut;
        std::string plain;
        for (char c : text)
            if (c != '\r') plain += c;
        return plain;
    }
    std::string errors() const
    {
        std::ifstream in(_errPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string plain;
        for (char c : text.str())
            if (c != '\r') plain += c;
        return plain;
    }

private:
    // Under Wine the build hands over POSIX paths; Windows wants them on the drive that maps "/".
    static std::string nativePath(const std::string& arg)
    {
        if (arg.empty() || arg[0] != '/') return arg;
        std::string path = "Z:" + arg;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    static std::string environmentBlock(const std::vector<std::string>& extra)
    {
        std::string block;
        for (const auto& e : extra) block += e + '\0';
        for (char** e = _environ; *e; ++e) block += std::string(*e) + '\0';
        return block + '\0';
    }
    bool readSomeOutput(std::chrono::milliseconds deadline)
    {
        DWORD waiting = 0;
        bool open = true;
        // Anonymous pipes cannot be waited on: look until bytes wait or the deadline passed.
        Tovra::Net::Testing::waitUntil(
            [&] {
                open = ::PeekNamedPipe(_out, nullptr, 0, nullptr, &waiting, nullptr) != 0;
                return !open || waiting > 0;
            },
            deadline, std::chrono::milliseconds(5));
        if (!open || waiting == 0) return false;
        char buffer[4096];
        DWORD n = 0;
        if (!::ReadFile(_out, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
        _pendingOut.append(buffer, n);
        return true;
    }

    HANDLE _process = nullptr;
    DWORD _processId = 0;
    HANDLE _out = nullptr;
    int _status = -1;
    std::string _errPath;
    std::string _pendingOut;
    std::string _allOut;
};

#endif

} // namespace PorthaulTool::Testing

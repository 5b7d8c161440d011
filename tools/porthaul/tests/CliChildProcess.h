// A child process for the command-line tests: standard input from the null device (so the
// program never prompts), standard output through a pipe read line by line, standard error into
// a temporary file read after exit (so a talkative child never blocks on a full pipe). Every
// wait has a deadline; the destructor kills a child that is still running. requestStop() is
// what a user's interrupt is on each platform (Process::requestTermination: SIGTERM, or a
// console break event to the child's own process group); terminate() ends it hard.
//
// A reader thread takes the output as it comes, so readLine can wait for a line with a deadline
// on a pipe, which neither platform offers for a plain blocking read.
#pragma once

#include "LoopbackServer.h"

#include "Tovra/Exception.h"
#include "Tovra/Process.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace PorthaulTool::Testing {

class ChildProcess {
public:
    // args[0] is the program's path; extraEnvironment holds "NAME=value" entries added to ours.
    ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {})
    {
        static std::atomic<int> counter{0};
        _errPath = (std::filesystem::temp_directory_path() /
                    ("porthaul-cli-stderr-" + std::to_string(Tovra::Process::id()) + "-" + std::to_string(++counter)))
                       .string();
        Tovra::Process::Options options;
        options.standardInput = Tovra::Process::Stream::Null;
        options.standardOutput = Tovra::Process::Stream::Pipe;
        options.standardError = Tovra::Process::Stream::File;
        options.errorPath = _errPath;
        options.extraEnvironment = extraEnvironment;
        options.newProcessGroup = true;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        _handle = std::make_unique<Tovra::ProcessHandle>(Tovra::Process::launch(nativePath(args[0]), rest, options));
        _out = options.outputPipe;
        _reader = std::thread([this] { readAll(); });
    }
    ~ChildProcess()
    {
        if (_status < 0) {
            terminate();
            wait();
        }
        // The pipe ends with the child, and the reader with the pipe.
        _reader.join();
        Tovra::Process::closePipe(_out);
        std::error_code ec;
        std::filesystem::remove(_errPath, ec);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line end; "" when none came within the
    // deadline or the output ended.
    std::string readLine(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(_mutex);
        std::size_t newline = std::string::npos;
        _arrived.wait_for(lock, deadline,
                          [&] { return (newline = _pendingOut.find('\n')) != std::string::npos || _ended; });
        if (newline == std::string::npos) return std::string();
        std::string line = _pendingOut.substr(0, newline);
        _pendingOut.erase(0, newline + 1);
        _allOut += line + "\n";
        return line;
    }
    // The child's process id, for a signal of the test's own.
    long id() const { return _handle->id(); }
    void requestStop()
    {
        try {
            Tovra::Process::requestTermination(*_handle);
        } catch (const Tovra::Exception&) {
            // Already gone: the wait that follows tells.
        }
    }
    void terminate()
    {
        try {
            Tovra::Process::kill(*_handle);
        } catch (const Tovra::Exception&) {
        }
    }
    // The exit status (POSIX: 128 + the signal for a killed child), or -1 when the child still
    // runs at the deadline.
    int wait(std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        int code = 0;
        if (_status < 0 && _handle->tryWait(long(deadline.count()), code)) _status = code;
        return _status;
    }
    // Everything written to standard output (call after wait).
    std::string output()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // Once the child has ended, the rest of its output is at most moments away.
        if (_status >= 0) _arrived.wait_for(lock, std::chrono::seconds(10), [&] { return _ended; });
        return _allOut + _pendingOut;
    }
    // Everything written to standard error so far.
    std::string errors() const
    {
        std::ifstream in(_errPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return withoutCarriageReturns(text.str());
    }

private:
    // Under Wine the build hands over POSIX paths; Windows wants them on the drive that maps "/".
    static std::string nativePath(const std::string& path)
    {
#ifdef _WIN32
        if (path.empty() || path[0] != '/') return path;
        std::string native = "Z:" + path;
        for (char& c : native)
            if (c == '/') c = '\\';
        return native;
#else
        return path;
#endif
    }
    static std::string withoutCarriageReturns(const std::string& text)
    {
        std::string plain;
        for (char c : text)
            if (c != '\r') plain += c;
        return plain;
    }

    void readAll()
    {
        char buffer[4096];
        for (;;) {
            long n = 0;
            try {
                n = Tovra::Process::readPipe(_out, buffer, sizeof buffer);
            } catch (const Tovra::Exception&) {
                n = 0;
            }
            std::lock_guard<std::mutex> lock(_mutex);
            if (n <= 0) {
                _ended = true;
                _arrived.notify_all();
                return;
            }
            _pendingOut += withoutCarriageReturns(std::string(buffer, std::size_t(n)));
            _arrived.notify_all();
        }
    }

    std::unique_ptr<Tovra::ProcessHandle> _handle;
    long long _out = -1;
    int _status = -1;
    std::string _errPath;
    std::mutex _mutex;
    std::condition_variable _arrived;
    bool _ended = false;
    std::string _pendingOut;
    std::string _allOut;
    std::thread _reader;
};

} // namespace PorthaulTool::Testing

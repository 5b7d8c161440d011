// A Linux program as a loopback peer of the tests (a proxy, a key distribution centre): started in
// the foreground on a free loopback port, waited for until the port accepts, and stopped again.
// The Windows build starts it under Wine, which starts Linux programs through CreateProcess and
// returns no usable process handle: there the program is followed through its port and its pid
// file, and stopped with kill(1). On a Windows without Wine, supported() is false.
#pragma once

#include "LoopbackServer.h"

#include "Tovra/NetException.h"
#include "Tovra/Process.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/UnicodeConverter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Tovra::Net::Testing {

#ifdef _WIN32

// Wine's bridge between its drive letters and the Linux file system; absent on Windows.
struct WinePaths {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    ToUnix toUnix = nullptr;
    ToDos toDos = nullptr;

    WinePaths()
    {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
        toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    }
    bool available() const { return toUnix && toDos; }
    std::string unixPath(const std::filesystem::path& path) const
    {
        char* p = toUnix(path.wstring().c_str());
        std::string result = p ? p : "";
        ::HeapFree(::GetProcessHeap(), 0, p);
        return result;
    }
    std::wstring dosPath(const std::string& path) const
    {
        WCHAR* p = toDos(path.c_str());
        std::wstring result = p ? p : L"";
        ::HeapFree(::GetProcessHeap(), 0, p);
        return result;
    }
};

#endif

inline int processId()
{
    return static_cast<int>(::Tovra::Process::id());
}

class LinuxPeer {
public:
    // True where the tests can start a Linux program: Linux, and Windows under Wine.
    static bool supported()
    {
#ifdef _WIN32
        return WinePaths().available();
#else
        return true;
#endif
    }

    // A fresh directory for the peer's files, named after the kind of peer, this process and tag:
    // in the system's /tmp, where other users of the system can be let in (Wine's own temporary
    // directory lies below the user's home).
    LinuxPeer(const std::string& kind, const std::string& tag)
    {
        const std::string name = "h3-" + kind + "-" + std::to_string(processId()) + "-" + tag;
#ifdef _WIN32
        _dir = WinePaths().available() ? std::filesystem::path(WinePaths().dosPath("/tmp/" + name))
                                       : std::filesystem::temp_directory_path() / name;
#else
        _dir = std::filesystem::temp_directory_path() / name;
#endif
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        _port = freePort();
    }
    ~LinuxPeer()
    {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    LinuxPeer(const LinuxPeer&) = delete;
    LinuxPeer& operator=(const LinuxPeer&) = delete;

    std::uint16_t port() const { return _port; }
    bool running() const { return _running; }
    const std::filesystem::path& dir() const { return _dir; }
    std::string file(const std::string& name) const
    {
        std::ifstream in(_dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::uint16_t freePort()
    {
        ServerSocket probe(SocketAddress("127.0.0.1", 0));
        return probe.address().port();
    }

    // The path as the Linux program must see it.
    static std::string nativePath(const std::filesystem::path& path)
    {
#ifdef _WIN32
        return WinePaths().unixPath(path);
#else
        return path.string();
#endif
    }

    // Starts program (a Linux path) with the arguments and waits up to 10 s for port() to accept.
    // pidFile: where the program writes its pid (the Windows side stops it through that file).
    // environment: "NAME=value" entries for the program (Linux only).
    void start(const std::string& program, const Process::Args& arguments, const std::string& pidFile,
               const std::vector<std::string>& environment = {})
    {
        _pidFile = pidFile;
        launchProgram(program, arguments, environment);
    }

    void stop()
    {
        _running = false;
        stopProgram();
    }

private:
    static constexpr std::chrono::milliseconds POLL{20};

    bool accepts() const
    {
        try {
            StreamSocket probe;
            probe.connect(SocketAddress("127.0.0.1", _port), Timespan(1, 0));
            return true;
        } catch (const NetException&) {
            return false;
        }
    }

#ifdef _WIN32
    static bool launch(const WinePaths& wine, const std::string& program, const Process::Args& arguments)
    {
        try {
            Process::launch(UnicodeConverter::fromWide(wine.dosPath(program)), arguments);
            return true;
        } catch (const SystemException&) {
            return false;
        }
    }

    void launchProgram(const std::string& program, const Process::Args& arguments, const std::vector<std::string>&)
    {
        WinePaths wine;
        if (!wine.available()) return;
        if (!launch(wine, program, arguments)) return;
        _launched = true;
        _running = waitUntil([&] { return accepts(); }, std::chrono::seconds(10), POLL);
        if (!_running) stop();
    }

    std::string pid() const
    {
        std::ifstream in(_pidFile);
        std::string value;
        in >> value;
        return value.find_first_not_of("0123456789") == std::string::npos ? value : std::string();
    }

    void stopProgram()
    {
        if (!_launched) return;
        _launched = false;
        // The pid file may lag the port by a moment; wait for it as for the port.
        std::string id;
        if (waitUntil([&] { return !(id = pid()).empty(); }, std::chrono::seconds(5), POLL)) {
            launch(WinePaths(), "/usr/bin/kill", {"-TERM", id});
            waitUntil([&] { return !accepts(); }, std::chrono::seconds(10), POLL);
        }
    }

    bool _launched = false;
#else
    void launchProgram(const std::string& program, const Process::Args& arguments,
                       const std::vector<std::string>& environment)
    {
        Process::Options options;
        options.standardInput = Process::Stream::Null;
        options.standardOutput = Process::Stream::File;
        options.outputPath = (_dir / "program.out").string();
        options.standardError = Process::Stream::File;
        options.errorPath = (_dir / "program.err").string();
        options.extraEnvironment = environment;
        try {
            _process = std::make_unique<ProcessHandle>(Process::launch(program, arguments, options));
        } catch (const SystemException&) {
            return;
        }
        bool up = false;
        waitUntil([&] { return (up = accepts()) || ended(); }, std::chrono::seconds(10), POLL);
        _running = up;
        if (!_running) stop();
    }

    bool ended()
    {
        int status = 0;
        return _process->tryWait(0, status);
    }

    void stopProgram()
    {
        if (!_process) return;
        int status = 0;
        try {
            Process::requestTermination(*_process);
        } catch (const Exception&) {
            // It has ended already; the wait below reaps it.
        }
        if (!_process->tryWait(5000, status)) {
            try {
                Process::kill(*_process);
            } catch (const Exception&) {
            }
            _process->wait();
        }
        _process.reset();
    }

    std::unique_ptr<ProcessHandle> _process;
#endif

    std::filesystem::path _dir;
    std::string _pidFile;
    std::uint16_t _port = 0;
    bool _running = false;
};

} // namespace Tovra::Net::Testing

// A real proxy for tests: Debian's tinyproxy, started on a free loopback port with Basic
// authentication ("user" / "password") and CONNECT allowed to one port. The Windows build runs
// it under Wine, which starts Linux programs through CreateProcess; on a Windows without Wine
// there is no tinyproxy (START_TINYPROXY then skips).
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

#ifdef _WIN32
#include <windows.h>
#endif

namespace Tovra::Net::Testing {

const char* const TINYPROXY = "/usr/bin/tinyproxy";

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

// One tinyproxy in the foreground, its configuration, log and pid file in a fresh directory.
class Tinyproxy {
public:
    // True where the tests can start a tinyproxy: Linux, and Windows under Wine.
    static bool supported()
    {
#ifdef _WIN32
        return WinePaths().available();
#else
        return true;
#endif
    }

    explicit Tinyproxy(std::uint16_t connectPort)
    {
        _dir = std::filesystem::temp_directory_path() /
               ("h3-tinyproxy-" + std::to_string(processId()) + "-" + std::to_string(connectPort));
        std::filesystem::create_directories(_dir);
        _port = freePort();
        // Binary: tinyproxy reads a carriage return as part of the line.
        std::ofstream conf(_dir / "tinyproxy.conf", std::ios::binary);
        conf << "Port " << _port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
             << "LogFile \"" << nativePath(_dir / "tinyproxy.log") << "\"\nLogLevel Info\n"
             << "PidFile \"" << nativePath(_dir / "tinyproxy.pid") << "\"\n"
             << "Allow 127.0.0.1\nBasicAuth user password\nConnectPort " << connectPort << "\n";
        conf.close();
        start();
    }
    ~Tinyproxy()
    {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    std::uint16_t port() const { return _port; }
    bool running() const { return _running; }
    std::string log() const
    {
        std::ifstream in(_dir / "tinyproxy.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static std::uint16_t freePort()
    {
        ServerSocket probe(SocketAddress("127.0.0.1", 0));
        return probe.address().port();
    }

    // The path as tinyproxy, a Linux program, must see it.
    static std::string nativePath(const std::filesystem::path& path)
    {
#ifdef _WIN32
        return WinePaths().unixPath(path);
#else
        return path.string();
#endif
    }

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
    // Wine hands a Linux program to the system and returns no usable process handle, so the
    // proxy is followed through its port and its pid file, and stopped with kill(1).
    static bool launch(const WinePaths& wine, const std::string& program, const Process::Args& arguments)
    {
        try {
            Process::launch(UnicodeConverter::fromWide(wine.dosPath(program)), arguments);
            return true;
        } catch (const SystemException&) {
            return false;
        }
    }

    void start()
    {
        WinePaths wine;
        if (!wine.available()) return;
        if (!launch(wine, TINYPROXY, {"-d", "-c", wine.unixPath(_dir / "tinyproxy.conf")})) return;
        _running = waitUntil([&] { return accepts(); }, std::chrono::seconds(10), POLL);
        if (!_running) stop();
    }

    std::string pid() const
    {
        std::ifstream in(_dir / "tinyproxy.pid");
        std::string value;
        in >> value;
        return value.find_first_not_of("0123456789") == std::string::npos ? value : std::string();
    }

    void stop()
    {
        // The pid file may lag the port by a moment; wait for it as for the port.
        std::string id;
        if (waitUntil([&] { return !(id = pid()).empty(); }, std::chrono::seconds(5), POLL)) {
            launch(WinePaths(), "/usr/bin/kill", {"-TERM", id});
            waitUntil([&] { return !accepts(); }, std::chrono::seconds(10), POLL);
        }
        _running = false;
    }
#else
    void start()
    {
        Process::Options options;
        options.standardInput = Process::Stream::Null;
        options.standardOutput = Process::Stream::File;
        options.outputPath = (_dir / "tinyproxy.out").string();
        options.standardError = Process::Stream::File;
        options.errorPath = (_dir / "tinyproxy.err").string();
        try {
            _process = std::make_unique<ProcessHandle>(
                Process::launch(TINYPROXY, {"-d", "-c", (_dir / "tinyproxy.conf").string()}, options));
        } catch (const SystemException&) {
            return;
        }
        _running = awaitPort();
        if (!_running) stop();
    }

    bool ended()
    {
        int status = 0;
        return _process->tryWait(0, status);
    }

    // Waits until the port accepts, the process ended or 10 s passed.
    bool awaitPort()
    {
        bool up = false;
        waitUntil([&] { return (up = accepts()) || ended(); }, std::chrono::seconds(10), POLL);
        return up;
    }

    void stop()
    {
        _running = false;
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
    std::uint16_t _port = 0;
    bool _running = false;
};

} // namespace Tovra::Net::Testing

// The dependency script installs tinyproxy, so a proxy that does not start is a failure;
// only a Windows without Wine has none to start.
#define START_TINYPROXY(proxy, target)                                                         \
    if (!::Tovra::Net::Testing::Tinyproxy::supported())                                       \
        GTEST_SKIP() << "no tinyproxy outside Linux and Wine";                                \
    ::Tovra::Net::Testing::Tinyproxy proxy(target);                                           \
    ASSERT_TRUE(proxy.running()) << "tinyproxy did not start: " << proxy.log()

// Win32: children started with CreateProcessW, followed and ended through process handles.
#include "Tovra/Process.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <mutex>
#include <windows.h>

namespace Tovra {

namespace {

// Closes a kernel handle it owns; null and INVALID_HANDLE_VALUE mean none.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle()
    {
        if (h) ::CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE release()
    {
        HANDLE r = h;
        h = nullptr;
        return r;
    }
};

[[noreturn]] void throwKillError(DWORD error)
{
    if (error == ERROR_ACCESS_DENIED) throw NoPermissionException("cannot kill process", int(error));
    // OpenProcess reports an id that names no process as an invalid parameter.
    if (error == ERROR_INVALID_PARAMETER) throw NotFoundException("cannot kill process", int(error));
    throw SystemException("cannot kill process", int(error));
}

} // namespace

class ProcessHandleImpl {
public:
    ProcessHandleImpl(HANDLE process, DWORD pid) : _process(process), _pid(pid) {}
    ~ProcessHandleImpl() { ::CloseHandle(_process); }
    ProcessHandleImpl(const ProcessHandleImpl&) = delete;
    ProcessHandleImpl& operator=(const ProcessHandleImpl&) = delete;

    DWORD pid() const { return _pid; }

    int wait() const
    {
        if (::WaitForSingleObject(_process, INFINITE) == WAIT_FAILED)
            throw SystemException("Wait failed for process", std::to_string(_pid), int(::GetLastError()));
        return exitCode();
    }

    bool tryWait(long timeoutMs, int& code) const
    {
        const DWORD rc = ::WaitForSingleObject(_process, DWORD(timeoutMs < 0 ? 0 : timeoutMs));
        if (rc == WAIT_TIMEOUT) return false;
        if (rc == WAIT_FAILED)
            throw SystemException("Wait failed for process", std::to_string(_pid), int(::GetLastError()));
        code = exitCode();
        return true;
    }

    // The handle keeps the process object, so its id is never another process's. Terminating a
    // process that has ended fails with "access denied"; that is the end we wanted.
    void kill() const
    {
        if (ended()) return;
        if (::TerminateProcess(_process, 0)) return;
        const DWORD error = ::GetLastError();
        if (!ended()) throwKillError(error);
    }

private:
    bool ended() const { return ::WaitForSingleObject(_process, 0) == WAIT_OBJECT_0; }

    int exitCode() const
    {
        DWORD code = 0;
        if (!::GetExitCodeProcess(_process, &code))
            throw SystemException("Cannot get exit code for process", std::to_string(_pid), int(::GetLastError()));
        return int(code);
    }

    HANDLE _process;
    DWORD _pid;
};

long ProcessHandle::id() const { return long(_impl->pid()); }
int ProcessHandle::wait() const { return _impl->wait(); }
bool ProcessHandle::tryWait(long timeoutMs, int& exitCode) const { return _impl->tryWait(timeoutMs, exitCode); }

long Process::id() { return long(::GetCurrentProcessId()); }

namespace {

// Every inheritable handle of this process reaches every child started while it exists. The
// child's ends are made inheritable only under this lock and closed before it is released, so
// two launches on two threads never hand one child the other's pipe (which would keep that
// pipe open after its own child ended).
std::mutex& launchMutex()
{
    static std::mutex mutex;
    return mutex;
}

SECURITY_ATTRIBUTES inheritable() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

HANDLE duplicateInheritable(HANDLE source)
{
    HANDLE copy = nullptr;
    if (!source || source == INVALID_HANDLE_VALUE) return nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr; // a standard handle that cannot be duplicated is one the child goes without
    return copy;
}

HANDLE openFile(const std::string& path, bool write)
{
    SECURITY_ATTRIBUTES sa = inheritable();
    const std::wstring name = path.empty() ? L"NUL" : UnicodeConverter::toWide(path);
    HANDLE h = ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                             write && !path.empty() ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw SystemException("Cannot open file for process", path, int(::GetLastError()));
    return h;
}

// The child's end of one standard stream, and for a pipe the parent's end.
struct StreamPlan {
    Handle child;
    Handle parent;
};

void planStream(StreamPlan& plan, Process::Stream stream, DWORD standard, const std::string& path)
{
    const bool input = standard == STD_INPUT_HANDLE;
    switch (stream) {
    case Process::Stream::Inherit:
        plan.child.h = duplicateInheritable(::GetStdHandle(standard));
        return;
    case Process::Stream::Null:
        plan.child.h = openFile(std::string(), !input);
        return;
    case Process::Stream::File:
        plan.child.h = openFile(path, true);
        return;
    case Process::Stream::Pipe: {
        SECURITY_ATTRIBUTES sa = inheritable();
        HANDLE read = nullptr, write = nullptr;
        if (!::CreatePipe(&read, &write, &sa, 0)) throw SystemException("Cannot create pipe", int(::GetLastError()));
        plan.child.h = input ? read : write;
        plan.parent.h = input ? write : read;
        ::SetHandleInformation(plan.parent.h, HANDLE_FLAG_INHERIT, 0);
        return;
    }
    }
}

bool isAbsolute(const std::string& path)
{
    return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.rfind("\\\\", 0) == 0;
}

bool hasExtension(const std::string& path)
{
    const auto slash = path.find_last_of("\\/");
    const auto dot = path.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool sameName(const std::wstring& entry, const std::wstring& other)
{
    const auto a = entry.find(L'=', 1), b = other.find(L'=', 1);
    return a == b && a != std::wstring::npos &&
           ::CompareStringOrdinal(entry.c_str(), int(a), other.c_str(), int(b), TRUE) == CSTR_EQUAL;
}

// This process's environment with the extra entries replacing those of the same name (names
// are case-insensitive on Windows), as the double-zero-terminated block CreateProcessW takes.
std::wstring environmentBlock(const std::vector<std::string>& extra)
{
    std::vector<std::wstring> added;
    for (const auto& e : extra) added.push_back(UnicodeConverter::toWide(e));
    std::wstring block;
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* p = current; p && *p; p += wcslen(p) + 1) {
        const std::wstring entry(p);
        bool replaced = false;
        for (const auto& a : added) replaced = replaced || sameName(entry, a);
        if (!replaced) block.append(entry).push_back(L'\0');
    }
    if (current) ::FreeEnvironmentStringsW(current);
    for (const auto& a : added) block.append(a).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

} // namespace

ProcessHandle Process::launch(const std::string& command, const Args& args, Options& options)
{
    options.inputPipe = options.outputPipe = -1;
    std::string text = commandLine(command, args);
    if (!options.rawArgumentTail.empty()) text += " " + options.rawArgumentTail;
    std::wstring line = UnicodeConverter::toWide(text);
    // Long absolute paths go in as the application name too: the command line's first word is
    // searched for with the short path rules.
    std::wstring application;
    if (command.size() > MAX_PATH && isAbsolute(command))
        application = UnicodeConverter::toWide(hasExtension(command) ? command : command + ".EXE");
    std::wstring environment;
    DWORD flags = ::GetConsoleWindow() ? 0 : CREATE_NO_WINDOW;
    if (options.newProcessGroup) flags |= CREATE_NEW_PROCESS_GROUP;
    if (!options.extraEnvironment.empty()) {
        environment = environmentBlock(options.extraEnvironment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }

    std::lock_guard<std::mutex> lock(launchMutex());
    StreamPlan in, out, err;
    planStream(in, options.standardInput, STD_INPUT_HANDLE, std::string());
    planStream(out, options.standardOutput, STD_OUTPUT_HANDLE, options.outputPath);
    if (options.standardError == Stream::Pipe && options.standardOutput == Stream::Pipe)
        err.child.h = duplicateInheritable(out.child.h); // one stream in the order written
    else
        planStream(err, options.standardError, STD_ERROR_HANDLE, options.errorPath);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
    startup.hStdInput = in.child.h;
    startup.hStdOutput = out.child.h;
    startup.hStdError = err.child.h;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE,
                          flags, environment.empty() ? nullptr : environment.data(), nullptr, &startup, &info))
        throw SystemException("Cannot launch process", command, int(::GetLastError()));
    // Wine hands a Linux program to the system without a Windows process: hProcess is null and
    // hThread is left as garbage, whose closing would close whatever handle of ours has that
    // number (a socket of another thread, say).
    if (info.hProcess) ::CloseHandle(info.hThread);
    if (in.parent.h) options.inputPipe = reinterpret_cast<intptr_t>(in.parent.release());
    if (out.parent.h) options.outputPipe = reinterpret_cast<intptr_t>(out.parent.release());
    if (err.parent.h) options.outputPipe = reinterpret_cast<intptr_t>(err.parent.release());
    return ProcessHandle(std::make_shared<ProcessHandleImpl>(info.hProcess, info.dwProcessId));
}

void Process::kill(long pid)
{
    Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid)));
    if (!process.h) throwKillError(::GetLastError());
    if (!::TerminateProcess(process.h, 0)) throwKillError(::GetLastError());
}

void Process::kill(const ProcessHandle& handle) { handle._impl->kill(); }

void Process::requestTermination(const ProcessHandle& handle)
{
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(handle.id())))
        throw SystemException("cannot signal process", std::to_string(handle.id()), int(::GetLastError()));
}

long Process::readPipe(long long pipe, char* buffer, long size)
{
    DWORD n = 0;
    if (::ReadFile(reinterpret_cast<HANDLE>(intptr_t(pipe)), buffer, DWORD(size), &n, nullptr)) return long(n);
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE) return 0; // every writer has closed its end
    throw SystemException("Cannot read from pipe", int(error));
}

void Process::closePipe(long long pipe)
{
    if (pipe != -1) ::CloseHandle(reinterpret_cast<HANDLE>(intptr_t(pipe)));
}

} // namespace Tovra

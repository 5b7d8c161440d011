// Win32: system facts for SystemConfiguration from the version, system-information, adapter and path queries and the environment.
#include "SystemInfo.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <iphlpapi.h>

namespace Tovra::Util::SystemInfo {

namespace {

using UnicodeConverter::fromWide;
using UnicodeConverter::toWide;

std::string withSeparator(std::string path)
{
    // Empty input becomes "\".
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

bool envWide(const wchar_t* name, std::wstring& value)
{
    // Example: a 300-character value first returns 301, the size it needs with the terminator; the
    // buffer grows to 301, and the second call returns 300, which is less than the buffer size, so
    // it is taken.
    std::wstring buf(256, L'\0');
    // The result counts the terminator only when the buffer was too small; the variable may also
    // grow between two calls, hence the loop.
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD len = ::GetEnvironmentVariableW(name, buf.data(), DWORD(buf.size()));
        // A zero return with no error set means the variable exists but is empty: true with an
        // empty value.
        if (len == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
            value.clear();
            return true;
        }
        if (len < buf.size()) {
            value.assign(buf.data(), len);
            return true;
        }
        buf.resize(len);
    }
}

bool envDir(const wchar_t* name, std::string& dir)
{
    std::wstring value;
    // A missing or empty variable counts as unset, so callers fall back.
    if (!envWide(name, value) || value.empty()) return false;
    dir = withSeparator(fromWide(value));
    return true;
}

std::string systemDir()
{
    wchar_t buf[MAX_PATH + 1];
    // A result above MAX_PATH is the size the buffer would have needed, so that case uses the
    // fixed path as well.
    const UINT len = ::GetSystemDirectoryW(buf, MAX_PATH + 1);
    return withSeparator(len > 0 && len <= MAX_PATH ? fromWide(std::wstring(buf, len)) : std::string("C:\\Windows\\System32"));
}

// GetVersionExW reports the version the executable is manifested for; RtlGetVersion tells the truth.
RTL_OSVERSIONINFOW versionInfo()
{
    // When both queries fail, the zeroed fields make osVersion report "0.0 (Build 0)".
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    if (fn && fn(&info) == 0) return info;
    OSVERSIONINFOW legacy{};
    legacy.dwOSVersionInfoSize = sizeof(legacy);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (::GetVersionExW(&legacy)) {
#pragma GCC diagnostic pop
        info.dwMajorVersion = legacy.dwMajorVersion;
        info.dwMinorVersion = legacy.dwMinorVersion;
        info.dwBuildNumber = legacy.dwBuildNumber;
        info.dwPlatformId = legacy.dwPlatformId;
    }
    return info;
}

std::string formatMac(const BYTE* a)
{
    char buf[13];
    // Reads exactly six bytes; callers pass only six-byte addresses.
    std::snprintf(buf, sizeof(buf), "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return buf;
}

} // namespace

std::string osName() { return "Windows NT"; }

std::string osVersion()
{
    const RTL_OSVERSIONINFOW info = versionInfo();
    // Example: major 10, minor 0, build 19045 gives "10.0 (Build 19045)".
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " (Build " +
           std::to_string(info.dwBuildNumber) + ")";
}

std::string osArchitecture()
{
    // The native query reports the machine's processor even to a 32-bit process running on 64-bit
    // Windows.
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "IA32";
    case PROCESSOR_ARCHITECTURE_AMD64: return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM: return "ARM";
    case PROCESSOR_ARCHITECTURE_ARM64: return "ARM64";
    case PROCESSOR_ARCHITECTURE_IA64: return "IA64";
    default: return "Unknown";
    }
}

std::string nodeId()
{
    ULONG size = 0;
    // The first call only measures; any other result, such as no adapters, gives the all-zero id.
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return "000000000000";
    std::vector<unsigned char> buf(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buf.data());
    if (::GetAdaptersInfo(adapters, &size) != NO_ERROR) return "000000000000";
    for (auto* a = adapters; a; a = a->Next) {
        // The first adapter with a six-byte address wins; adapter type and all-zero addresses are
        // not checked here.
        if (a->AddressLength == 6) return formatMac(a->Address);
    }
    return "000000000000";
}

std::string currentDir()
{
    // The size includes the terminator, and the second call returns the length without it, so a
    // length of size or more means the directory changed between the calls.
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) throw SystemException("Cannot get current directory", int(::GetLastError()));
    std::wstring buf(size, L'\0');
    const DWORD len = ::GetCurrentDirectoryW(size, buf.data());
    if (len == 0 || len >= size) throw SystemException("Cannot get current directory", int(::GetLastError()));
    buf.resize(len);
    return withSeparator(fromWide(buf));
}

std::string homeDir()
{
    std::string dir;
    // The fallbacks run in order: USERPROFILE, then HOMEDRIVE plus HOMEPATH, then the system
    // directory.
    if (envDir(L"USERPROFILE", dir)) return dir;
    std::wstring drive, path;
    if (envWide(L"HOMEDRIVE", drive) && envWide(L"HOMEPATH", path) && !(drive + path).empty())
        return withSeparator(fromWide(drive + path));
    return systemDir();
}

std::string configHomeDir()
{
    std::string dir;
    return envDir(L"APPDATA", dir) ? dir : homeDir();
}

std::string dataHomeDir()
{
    std::string dir;
    // The chain is LOCALAPPDATA, then APPDATA, then the home directory; stateHomeDir shares it.
    return envDir(L"LOCALAPPDATA", dir) ? dir : configHomeDir();
}

std::string stateHomeDir() { return dataHomeDir(); }

std::string tempHomeDir()
{
    constexpr DWORD BUFFER_SIZE = 32767;
    std::wstring temp(BUFFER_SIZE, L'\0');
    // The length excludes the terminator; a value above the buffer size is the size that would
    // have been needed, which is treated as a failure.
    DWORD len = ::GetTempPathW(BUFFER_SIZE, temp.data());
    if (len == 0 || len > BUFFER_SIZE) throw SystemException("Cannot get temporary directory path", int(::GetLastError()));
    temp.resize(len);
    std::wstring longPath(BUFFER_SIZE, L'\0');
    // Expands short 8.3 components, so the same directory always yields the same string.
    len = ::GetLongPathNameW(temp.c_str(), longPath.data(), BUFFER_SIZE);
    if (len == 0 || len > BUFFER_SIZE)
        throw SystemException("Cannot get temporary directory long path name", int(::GetLastError()));
    longPath.resize(len);
    return withSeparator(fromWide(longPath));
}

// Cache and temporary files share the temporary directory; the application test expects
// application.cacheDir under system.tempHomeDir.
std::string cacheHomeDir() { return tempHomeDir(); }
std::string tempDir() { return tempHomeDir(); }

std::string configDir()
{
    std::string dir;
    // Falls back to the system directory when PROGRAMDATA is unset or empty.
    return envDir(L"PROGRAMDATA", dir) ? dir : systemDir();
}

bool environmentVariable(const std::string& name, std::string& value)
{
    std::wstring wide;
    // A variable that is set but empty returns true with an empty string.
    if (!envWide(toWide(name).c_str(), wide)) return false;
    value = fromWide(wide);
    return true;
}

} // namespace Tovra::Util::SystemInfo

// Windows: loading the security library and taking its SSPI function table, for the TLS engine
// and the proxy sign-in alike.
#include "SecurityLibrary.h"

#include "Tovra/Exception.h"

#include <atomic>
#include <mutex>

namespace Tovra::Net::SecurityLibrary {

namespace {

const wchar_t* libraryName()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // GetVersionExW is deprecated because programs misread its answer; here it only tells the
    // one system family whose library has another name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExW(&version);
#pragma GCC diagnostic pop
    if (!ok) throw SystemException("Cannot determine OS version", int(GetLastError()));
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT:
        return version.dwMajorVersion == 4 ? L"Security.dll" : L"Secur32.dll";
    case VER_PLATFORM_WIN32_WINDOWS:
        return L"Secur32.dll";
    default:
        throw SystemException("Cannot determine which security DLL to use");
    }
}

const SecurityFunctionTableW* load()
{
    // The module is never freed: connections may still use the table while static objects are
    // destroyed at exit, and the system unloads it with the process anyway.
    HMODULE module = LoadLibraryW(libraryName());
    if (!module) throw SystemException("Failed to load security DLL", int(GetLastError()));
    auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_W>(
        reinterpret_cast<void*>(GetProcAddress(module, SECURITY_ENTRYPOINT_ANSIW)));
    const SecurityFunctionTableW* table = init ? init() : nullptr;
    if (!table) throw SystemException("Failed to load security DLL", int(GetLastError()));
    return table;
}

} // namespace

const SecurityFunctionTableW& functions()
{
    // Every SSPI call asks for the table, so after the first load this is one atomic read.
    static std::atomic<const SecurityFunctionTableW*> table{nullptr};
    static std::mutex mutex;
    const SecurityFunctionTableW* loaded = table.load(std::memory_order_acquire);
    if (loaded) return *loaded;
    std::lock_guard lock(mutex);
    loaded = table.load(std::memory_order_relaxed);
    if (!loaded) {
        loaded = load();
        table.store(loaded, std::memory_order_release);
    }
    return *loaded;
}

} // namespace Tovra::Net::SecurityLibrary

// Win32: the GUI entry point of Quorvex.exe. The command line is split by the system, as the
// URL-scheme registration's "%1" expects; when it cannot be split the program runs without
// arguments (and so offers the installation or the settings).
#include "Startup.h"

#include "Tovra/Environment.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

#include <shellapi.h>

void Quorvex::reportStartFailure(const std::string& text)
{
    ::MessageBoxW(nullptr, Tovra::UnicodeConverter::toWide(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The program runs elevated from wherever it was downloaded to (and the uninstaller copy
    // too): a DLL there named like a system one must never be loaded. Every library loaded from
    // now on (the ones the linker delays, and those loaded by name) comes from System32 only.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv) {
        const int result = Quorvex::startQuorvex(argc, argv);
        ::LocalFree(argv);
        return result;
    }
    std::wstring programPath = L"Quorvex.exe";
    try {
        programPath = Tovra::UnicodeConverter::toWide(Tovra::Environment::executablePath());
    } catch (const Tovra::Exception&) {
        // The name alone still lets the program start.
    }
    wchar_t* fallback[] = {programPath.data(), nullptr};
    return Quorvex::startQuorvex(1, fallback);
}

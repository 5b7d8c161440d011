// Win32: the GUI entry point of Quorvex.exe. The command line is split by the system, as the
// URL-scheme registration's "%1" expects; when it cannot be split the program runs without
// arguments (and so offers the installation or the settings).
#include "Startup.h"

#include "Tovra/UnicodeConverter.h"

#include <windows.h>

#include <shellapi.h>

void Quorvex::reportStartFailure(const std::string& text)
{
    ::MessageBoxW(nullptr, Tovra::UnicodeConverter::toWide(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    wchar_t programPath[MAX_PATH] = L"Quorvex.exe";
    wchar_t* fallback[] = {programPath, nullptr};
    if (!argv) ::GetModuleFileNameW(nullptr, programPath, MAX_PATH);
    const int result = argv ? Quorvex::startQuorvex(argc, argv) : Quorvex::startQuorvex(1, fallback);
    if (argv) ::LocalFree(argv);
    return result;
}

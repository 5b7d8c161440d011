// A DLL that someone plants beside the program under the name of a system library. Loading it
// is the attack: its start appends its own path to "planted-loaded.txt" in its directory. Its
// exports stand in for what a program may import from version.dll, so that a program that
// imports those resolves them here and lets the start run.
#include <windows.h>

#include <cwchar>

namespace {

void noteLoaded(HINSTANCE self)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    wchar_t marker[MAX_PATH] = {};
    std::wcscpy(marker, path);
    wchar_t* slash = std::wcsrchr(marker, L'\\');
    if (!slash || std::size_t(slash - marker) + 20 >= MAX_PATH) return;
    std::wcscpy(slash + 1, L"planted-loaded.txt");
    HANDLE file = ::CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, path, n * sizeof(wchar_t), &written, nullptr);
    ::CloseHandle(file);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) noteLoaded(self);
    return TRUE;
}

// Exported under version.dll's names by PlantedDll.def.
extern "C" DWORD WINAPI plantedVersionInfoSize(LPCWSTR, LPDWORD) { return 0; }
extern "C" BOOL WINAPI plantedVersionInfo(LPCWSTR, DWORD, DWORD, LPVOID) { return FALSE; }
extern "C" BOOL WINAPI plantedQueryValue(LPCVOID, LPCWSTR, LPVOID*, PUINT) { return FALSE; }

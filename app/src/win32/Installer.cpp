// Win32: the Installer record from the running module, the installed-copy test, and the
// temporary uninstaller copy.
#include "Installer.h"

#include "InstallerFiles.h"
#include "InstallerWin32.h"

#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/RandomSource.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

using Tovra::SystemException;
using Tovra::UnicodeConverter::fromWide;
using Tovra::UnicodeConverter::toWide;

namespace {

std::string withError(const char* what)
{
    return std::string(what) + " failed with error " + std::to_string(long(::GetLastError()));
}

// A handle that is closed with the object.
struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

// The volume and file index that name a file whatever path leads to it; false when the file
// cannot be opened.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    FileHandle file(::CreateFileW(toWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file.handle, &info);
}

// A new directory under the system's temporary directory that only administrators and the
// system may write to or change: nobody below them can put a DLL beside the elevated copy, nor
// swap the copy for another program. The name is random; an existing one is never reused.
std::wstring makePrivateDirectory()
{
    wchar_t windows[MAX_PATH] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw SystemException("Cannot get temporary directory path");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Protected (no inherited entries): full control for Administrators and SYSTEM, inherited
    // by the files made inside.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        throw SystemException(withError("ConvertStringSecurityDescriptorToSecurityDescriptor"));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::wstring directory;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 16 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        unsigned char bytes[16];
        Tovra::RandomSource::fill(bytes, sizeof bytes);
        static const char digits[] = "0123456789abcdef";
        std::wstring name = L"Quorvex-";
        for (unsigned char b : bytes) {
            name += wchar_t(digits[b >> 4]);
            name += wchar_t(digits[b & 15]);
        }
        directory = std::wstring(windows, length) + L"\\Temp\\" + name;
        error = ::CreateDirectoryW(directory.c_str(), &attributes) ? ERROR_SUCCESS : ::GetLastError();
    }
    ::LocalFree(descriptor);
    if (error != ERROR_SUCCESS)
        throw SystemException("Cannot create the uninstaller's directory", fromWide(directory), int(error));
    return directory;
}

} // namespace

namespace Quorvex::InstallerWin32 {

std::string programFiles()
{
    // The system's own answer: the environment can be set to anything by whoever starts us.
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder);
    const std::wstring path = SUCCEEDED(result) && folder ? folder : L"";
    ::CoTaskMemFree(folder);
    if (path.empty()) throw Tovra::NotFoundException("ProgramFiles");
    return fromWide(path);
}

} // namespace Quorvex::InstallerWin32

Installer::Installer(const std::string& guid, const std::string& url)
    : scheme("quorvan+wss"), productGuid(guid), productUrl(url), product(ProductIdentity::current())
{
    exePath = Tovra::Environment::executablePath();

    installPath = Quorvex::InstallerWin32::programFiles() + "\\" + product.name + "\\" + product.originalFilename;
}

bool Installer::isInstalledCopy() const
{
    // Letter case, short names and other spellings all lead to the same file index.
    BY_HANDLE_FILE_INFORMATION running{}, installed{};
    return fileIdentity(exePath, running) && fileIdentity(installPath, installed) &&
           running.dwVolumeSerialNumber == installed.dwVolumeSerialNumber &&
           running.nFileIndexHigh == installed.nFileIndexHigh && running.nFileIndexLow == installed.nFileIndexLow;
}

bool Installer::removableWhileRunning() { return false; }

bool Installer::runsElevated()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

std::string Installer::makeUninstallerCopy()
{
    if (::GetFileAttributesW(toWide(installPath).c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
    const std::wstring directory = makePrivateDirectory();
    const std::wstring copy =
        directory + L"\\" + toWide(Quorvex::InstallerFiles::uninstallerFileName(product.originalFilename));
    if (!::CopyFileW(toWide(installPath).c_str(), copy.c_str(), TRUE)) {
        const int error = int(::GetLastError());
        ::RemoveDirectoryW(directory.c_str());
        throw SystemException("Cannot copy the program", fromWide(copy), error);
    }
    // The copy, then its directory (which must be empty by then), go at the next restart.
    // Without rights to schedule that they simply stay, out of everyone else's reach.
    ::MoveFileExW(copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    ::MoveFileExW(directory.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return fromWide(copy);
}

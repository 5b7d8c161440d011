// Win32: the Installer record from the running module and its version resource, and the
// temporary uninstaller copy.
#include "Installer.h"

#include "InstallerFiles.h"
#include "InstallerWin32.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <vector>
#include <windows.h>

using Tovra::SystemException;
using Tovra::UnicodeConverter::fromWide;
using Tovra::UnicodeConverter::toWide;

namespace {

std::string withError(const char* what)
{
    return std::string(what) + " failed with error " + std::to_string(long(::GetLastError()));
}

std::string versionString(const std::vector<char>& block, const wchar_t* name)
{
    const std::wstring subBlock = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), subBlock.c_str(), &value, &length) || !value) return std::string();
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return fromWide(text);
}

} // namespace

namespace Quorvex::InstallerWin32 {

std::string programFiles()
{
    const DWORD size = ::GetEnvironmentVariableW(L"ProgramFiles", nullptr, 0);
    if (size == 0) throw Tovra::NotFoundException("ProgramFiles");
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(L"ProgramFiles", value.data(), size));
    return fromWide(value);
}

} // namespace Quorvex::InstallerWin32

Installer::Installer(const std::string& guid, const std::string& url)
    : scheme("quorvan+wss"), productGuid(guid), productUrl(url)
{
    wchar_t module[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, module, MAX_PATH) == 0) throw SystemException(withError("GetModuleFileName"));
    exePath = fromWide(module);

    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(module, &ignored);
    if (size == 0) throw SystemException(withError("GetFileVersionInfoSize"));
    std::vector<char> block(size, 0);
    if (!::GetFileVersionInfoW(module, 0, size, block.data())) throw SystemException(withError("GetFileVersionInfo"));
    productName = versionString(block, L"ProductName");
    productVersion = versionString(block, L"ProductVersion");
    originalFilename = versionString(block, L"OriginalFilename");
    fileDescription = versionString(block, L"FileDescription");
    companyName = versionString(block, L"CompanyName");
    legalCopyright = versionString(block, L"LegalCopyright");

    installPath = Quorvex::InstallerWin32::programFiles() + "\\" + productName + "\\" + originalFilename;
}

std::string Installer::makeUninstallerCopy()
{
    wchar_t temp[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, temp) == 0) throw SystemException("Cannot get temporary directory path");
    wchar_t longTemp[32768] = {};
    if (::GetLongPathNameW(temp, longTemp, 32768) == 0)
        throw SystemException("Cannot get temporary directory long path name");
    std::string copy = fromWide(longTemp);
    if (copy.empty() || copy.back() != '\\') copy += '\\';
    copy += Quorvex::InstallerFiles::uninstallerFileName(originalFilename);

    if (::GetFileAttributesW(toWide(installPath).c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
    if (!::CopyFileW(toWide(installPath).c_str(), toWide(copy).c_str(), FALSE))
        throw SystemException("Cannot copy the program", copy, int(::GetLastError()));
    // Without rights to schedule it the copy simply stays in the temporary directory.
    ::MoveFileExW(toWide(copy).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return copy;
}

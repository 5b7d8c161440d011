// Win32: the Installer record from the running module and its own version resource, the
// installed-copy test, and the temporary uninstaller copy.
#include "Installer.h"

#include "InstallerFiles.h"
#include "InstallerWin32.h"

#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/RandomSource.h"
#include "Tovra/UnicodeConverter.h"

#include <cstring>
#include <string_view>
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

// One node of a VS_VERSIONINFO block: a length, a value length, a type, a zero-terminated UTF-16
// key, the value and the children, each aligned to 32 bits. Every length is checked against
// the bytes the node may use, so a damaged block yields nothing rather than a read past it.
struct VersionNode {
    std::wstring_view key;
    const unsigned char* value = nullptr;
    std::size_t valueBytes = 0;
    bool text = false;
    const unsigned char* children = nullptr;
    std::size_t childBytes = 0;
    std::size_t size = 0; // the node's own length, without the padding after it
};

std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t(3); }

bool readNode(const unsigned char* bytes, std::size_t available, VersionNode& node)
{
    if (available < 6) return false;
    WORD header[3];
    std::memcpy(header, bytes, sizeof header);
    node.size = header[0];
    if (node.size < 6 || node.size > available) return false;
    node.text = header[2] == 1;
    const wchar_t* key = reinterpret_cast<const wchar_t*>(bytes + 6);
    const std::size_t maxKey = (node.size - 6) / sizeof(wchar_t);
    std::size_t keyLength = 0;
    while (keyLength < maxKey && key[keyLength] != L'\0') ++keyLength;
    if (keyLength == maxKey) return false;
    node.key = std::wstring_view(key, keyLength);
    std::size_t offset = align4(6 + (keyLength + 1) * sizeof(wchar_t));
    // The value length counts characters for text, bytes otherwise.
    node.valueBytes = node.text ? std::size_t(header[1]) * sizeof(wchar_t) : header[1];
    if (offset > node.size || node.valueBytes > node.size - offset) {
        node.valueBytes = 0;
        offset = std::min(offset, node.size);
    }
    node.value = bytes + offset;
    offset = std::min(align4(offset + node.valueBytes), node.size);
    node.children = bytes + offset;
    node.childBytes = node.size - offset;
    return true;
}

// The child of the node with the key, if there is one.
bool findChild(const VersionNode& parent, std::wstring_view key, VersionNode& child)
{
    std::size_t offset = 0;
    while (offset < parent.childBytes && readNode(parent.children + offset, parent.childBytes - offset, child)) {
        if (child.key == key) return true;
        offset = align4(offset + child.size);
    }
    return false;
}

std::string versionString(const VersionNode& table, const wchar_t* name)
{
    VersionNode entry;
    if (!findChild(table, name, entry) || !entry.text) return std::string();
    std::wstring text(reinterpret_cast<const wchar_t*>(entry.value), entry.valueBytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return fromWide(text);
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
    : scheme("quorvan+wss"), productGuid(guid), productUrl(url)
{
    exePath = Tovra::Environment::executablePath();

    // Our own resource, read in place: version.dll would be one more library that the elevated
    // runs load, and one that the system looks for beside the program first.
    HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
    if (!resource) throw SystemException(withError("GetFileVersionInfoSize"));
    HGLOBAL loaded = ::LoadResource(nullptr, resource);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes) throw SystemException(withError("GetFileVersionInfo"));
    VersionNode root, strings, table;
    if (readNode(static_cast<const unsigned char*>(bytes), ::SizeofResource(nullptr, resource), root) &&
        findChild(root, L"StringFileInfo", strings) && findChild(strings, L"040904b0", table)) {
        productName = versionString(table, L"ProductName");
        productVersion = versionString(table, L"ProductVersion");
        originalFilename = versionString(table, L"OriginalFilename");
        fileDescription = versionString(table, L"FileDescription");
        companyName = versionString(table, L"CompanyName");
        legalCopyright = versionString(table, L"LegalCopyright");
    }

    installPath = Quorvex::InstallerWin32::programFiles() + "\\" + productName + "\\" + originalFilename;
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
    const std::wstring copy = directory + L"\\" + toWide(Quorvex::InstallerFiles::uninstallerFileName(originalFilename));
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

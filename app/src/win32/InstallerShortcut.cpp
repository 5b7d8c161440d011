// Win32: the Start-menu shortcut through the shell's link object (COM).
#include "InstallerWin32.h"

#include "Tovra/UnicodeConverter.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

namespace Quorvex::InstallerWin32 {

using Tovra::UnicodeConverter::fromWide;
using Tovra::UnicodeConverter::toWide;

// The all-users Start menu Programs folder as it stands now; a failed or empty answer becomes an
// empty path, which addShortcut and uninstall both take as "no shortcut".
std::string shortcutPath(const std::string& productName)
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
        return std::string();
    return fromWide(folder) + "\\" + productName + ".lnk";
}

namespace {

// Releases a COM interface pointer it owns.
template <class I> struct ComPtr {
    I* p = nullptr;
    ~ComPtr()
    {
        if (p) p->Release();
    }
};

// Balances a successful CoInitializeEx on this thread.
struct ComScope {
    // S_FALSE (already initialized on this thread) also counts as success and is balanced as well;
    // a thread in another apartment mode fails here, so createShortcut returns false.
    bool initialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    ~ComScope()
    {
        if (initialized) ::CoUninitialize();
    }
};

} // namespace

bool createShortcut(const std::string& path, const std::string& target, const std::string& description)
{
    ComScope com;
    if (!com.initialized) return false;
    // Declared after com, so both interfaces are released before CoUninitialize runs.
    ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p))))
        return false;
    link.p->SetPath(toWide(target).c_str());
    link.p->SetDescription(toWide(description).c_str());
    ComPtr<IPersistFile> file;
    // The link is written to disk through its IPersistFile; TRUE makes path the link's current
    // file.
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) return false;
    return SUCCEEDED(file.p->Save(toWide(path).c_str(), TRUE));
}

} // namespace Quorvex::InstallerWin32

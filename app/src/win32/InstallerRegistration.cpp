// Win32: install and uninstall, the program files, the registry entries and the shortcut.
#include "Installer.h"

#include "InstallerFiles.h"
#include "InstallerWin32.h"
#include "Settings.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"
#include "Tovra/Util/RegistryKey.h"

#include <chrono>
#include <filesystem>
#include <thread>

using Quorvex::InstallerFiles::Undo;
using Tovra::Util::RegistryKey;
namespace fs = std::filesystem;

namespace {

const char* const uninstallRoot = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

bool keyExists(const std::string& key)
{
    try {
        RegistryKey k(key);
        return k.exists();
    } catch (const Tovra::Exception&) {
        return false;
    }
}

void deleteKeyIfExists(const std::string& key)
{
    try {
        if (!keyExists(key)) return;
        RegistryKey k(key, false);
        k.deleteKey();
    } catch (...) {
        // Left in place: removing it is best effort.
    }
}

void setString(const std::string& key, const std::string& name, const std::string& value)
{
    RegistryKey k(key, false);
    k.setString(name, value);
}

void setFlag(const std::string& key, const std::string& name)
{
    RegistryKey k(key, false);
    k.setInt(name, 1);
}

// A key this install creates goes again when the install fails; one that was there stays.
void undoKeyIfNew(Undo& undo, const std::string& key)
{
    if (!keyExists(key)) undo.add([key] { deleteKeyIfExists(key); });
}

void copyProgram(const Installer& installer, Undo& undo)
{
    using namespace Quorvex::InstallerFiles;
    const fs::path target = path(installer.installPath);
    const fs::path newDirectory = firstMissingDirectory(target.parent_path());
    std::error_code ec;
    const bool newFile = !fs::exists(target, ec);
    if (!newDirectory.empty()) undo.add([newDirectory] { fs::remove_all(newDirectory); });
    else if (newFile) undo.add([target] { fs::remove(target); });
    // Installing from the installed file would truncate the source before reading it.
    if (fs::exists(target, ec) && fs::equivalent(path(installer.exePath), target, ec)) return;
    copyFile(installer.exePath, installer.installPath);
}

void registerScheme(const Installer& installer, Undo& undo)
{
    const std::string key = "HKEY_CLASSES_ROOT\\" + installer.scheme;
    undoKeyIfNew(undo, key);
    setString(key, "", "URL:Quorvan Helper");
    setString(key, "URL Protocol", "");
    setString(key + "\\DefaultIcon", "", "\"" + installer.installPath + "\",1");
    setString(key + "\\shell", "", "");
    setString(key + "\\shell\\open", "", "");
    setString(key + "\\shell\\open\\command", "", "\"" + installer.installPath + "\" \"%1\"");
}

void addShortcut(const Installer& installer, Undo& undo)
{
    const std::string link = Quorvex::InstallerWin32::shortcutPath(installer.product.name);
    if (link.empty()) return;
    const fs::path file = Quorvex::InstallerFiles::path(link);
    std::error_code ec;
    if (!fs::exists(file, ec)) undo.add([file] { fs::remove(file); });
    Quorvex::InstallerWin32::createShortcut(link, installer.installPath, installer.product.fileDescription);
}

void writeUninstallEntry(const Installer& installer, Undo& undo)
{
    const std::string key = uninstallRoot + installer.productGuid;
    const std::string quoted = "\"" + installer.installPath + "\"";
    undoKeyIfNew(undo, key);
    setString(key, "Contact", installer.product.companyName);
    setString(key, "DisplayIcon", quoted);
    setString(key, "DisplayName", installer.product.name);
    setString(key, "DisplayVersion", installer.product.version);
    setString(key, "HelpLink", installer.productUrl);
    setString(key, "InstallLocation", directoryOf(installer.installPath) + "\\");
    setFlag(key, "NoModify");
    setFlag(key, "NoRepair");
    setString(key, "Publisher", installer.product.companyName);
    setString(key, "UninstallString", quoted + " /uninstall");
    setString(key, "URLInfoAbout", installer.productUrl);
}

// The one directory uninstall may remove with everything in it: "<ProgramFiles>\<ProductName>",
// holding "<OriginalFilename>". With an empty name the directory of installPath would be the
// program-files folder itself, or another program's; a name with a separator or ".." would reach
// outside it.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

void checkOwnDirectory(const Installer& installer)
{
    const std::string own = Quorvex::InstallerWin32::programFiles() + "\\" + installer.product.name;
    const bool named = plainName(installer.product.name) && plainName(installer.product.originalFilename);
    if (!named || !Tovra::equalsIgnoreCase(installer.installPath, own + "\\" + installer.product.originalFilename))
        throw Tovra::SystemException("Refusing to remove a directory that is not the program's own",
                                     directoryOf(installer.installPath));
}

// The failure that keeps everything else in place: the program may still be running. The
// installed program that started the uninstaller copy may still be ending, so the file gets a
// few seconds to be let go of.
void removeProgramFiles(const fs::path& target)
{
    std::error_code ec;
    if (!fs::exists(target.parent_path(), ec)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(target, ec) && !fs::remove(target, ec) && ec && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ec) fs::remove_all(target.parent_path(), ec);
    if (ec) throw Tovra::FileException("Cannot remove the program files", Quorvex::InstallerFiles::utf8(target), ec.value());
}

} // namespace

void Installer::install()
{
    Undo undo;
    try {
        copyProgram(*this, undo);
        registerScheme(*this, undo);
        addShortcut(*this, undo);
        writeUninstallEntry(*this, undo);
    } catch (...) {
        // Only what this call created goes; a previous installation and the user's settings stay.
        undo.run();
        throw;
    }
}

void Installer::uninstall()
{
    checkOwnDirectory(*this);
    removeProgramFiles(Quorvex::InstallerFiles::path(installPath));
    deleteKeyIfExists(uninstallRoot + productGuid);
    try {
        const std::string link = Quorvex::InstallerWin32::shortcutPath(product.name);
        if (!link.empty()) fs::remove(Quorvex::InstallerFiles::path(link));
    } catch (const std::exception&) {
    }
    deleteKeyIfExists("HKEY_CLASSES_ROOT\\" + scheme);
    deleteKeyIfExists(Quorvex::settingsKey);
}

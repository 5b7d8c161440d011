// POSIX: a per-user install. The program goes to ~/.local/bin (unless a package put it under
// /usr), the desktop entry and icon to the XDG data directory, and xdg-mime makes the entry the
// scheme's handler. Nothing here needs elevated rights.
#include "Installer.h"

#include "InstallerDesktop.h"
#include "InstallerFiles.h"
#include "Settings.h"
#include "version.h"

#include "Tovra/Exception.h"
#include "Tovra/Util/RegistryKey.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Quorvex::InstallerFiles::Undo;
using Quorvex::InstallerFiles::path;
namespace InstallerFiles = Quorvex::InstallerFiles;

namespace {

std::string runningProgram()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw Tovra::SystemException("Cannot read the program's path", ec.value());
    return self.string();
}

bool packaged(const std::string& exePath) { return exePath.starts_with("/usr/"); }

// Writes a file of ours; a failed install takes it back when it was not there before.
void writeFile(const std::string& file, const std::string& content, Undo& undo)
{
    const fs::path target = path(file);
    const fs::path newDirectory = InstallerFiles::firstMissingDirectory(target.parent_path());
    std::error_code ec;
    if (!newDirectory.empty()) undo.add([newDirectory] { fs::remove_all(newDirectory); });
    else if (!fs::exists(target, ec)) undo.add([target] { fs::remove(target); });
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw Tovra::CreateFileException(target.parent_path().string(), ec.value());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!(out << content) || !(out.close(), out)) throw Tovra::WriteFileException(file);
}

void copyProgram(const Installer& installer, Undo& undo)
{
    const fs::path target = path(installer.installPath);
    std::error_code ec;
    // A packaged program stays where the package put it; installing from the installed copy
    // would truncate the source before reading it.
    if (fs::exists(target, ec) && fs::equivalent(path(installer.exePath), target, ec)) return;
    const fs::path newDirectory = InstallerFiles::firstMissingDirectory(target.parent_path());
    if (!newDirectory.empty()) undo.add([newDirectory] { fs::remove_all(newDirectory); });
    else if (!fs::exists(target, ec)) undo.add([target] { fs::remove(target); });
    InstallerFiles::copyFile(installer.exePath, installer.installPath);
    fs::permissions(target, fs::perms(0755), ec);
    if (ec) throw Tovra::FileException("Cannot make the program executable", installer.installPath, ec.value());
}

void removeFile(const std::string& file)
{
    std::error_code ec;
    fs::remove(path(file), ec);
    if (ec) throw Tovra::FileException("Cannot remove file", file, ec.value());
}

} // namespace

Installer::Installer(const std::string& guid, const std::string& url)
    : scheme("quorvan+wss"), productGuid(guid), productUrl(url), exePath(runningProgram()),
      product(ProductIdentity::current())
{
    installPath = packaged(exePath) ? exePath : Quorvex::InstallerDesktop::homeDirectory() + "/.local/bin/quorvex";
}

void Installer::install()
{
    using namespace Quorvex::InstallerDesktop;
    Undo undo;
    try {
        copyProgram(*this, undo);
        writeFile(desktopFilePath(), desktopEntry(product.name, installPath, scheme), undo);
        writeFile(iconPath(), iconSvg(), undo);
        undo.add([this] { forgetDefaultHandler(scheme); });
        makeDefaultHandler(scheme);
    } catch (...) {
        // Only what this call created goes; the user's settings stay.
        undo.run();
        throw;
    }
}

void Installer::uninstall()
{
    using namespace Quorvex::InstallerDesktop;
    // A package's file belongs to the package manager.
    if (!packaged(installPath)) removeFile(installPath);
    forgetDefaultHandler(scheme);
    removeFile(desktopFilePath());
    removeFile(iconPath());
    try {
        Tovra::Util::RegistryKey settings(Quorvex::settingsKey);
        if (settings.exists()) {
            Tovra::Util::RegistryKey writable(Quorvex::settingsKey, false);
            writable.deleteKey();
        }
    } catch (...) {
        // As on Windows, settings that cannot be removed do not make the uninstall fail.
    }
}

std::string Installer::makeUninstallerCopy()
{
    // A running program's file can be unlinked here, so uninstall runs in place: no copy, and
    // nothing in a directory that others can write to.
    return std::string();
}

bool Installer::removableWhileRunning() { return true; }

bool Installer::runsElevated() { return true; }

bool Installer::isInstalledCopy() const
{
    std::error_code ec;
    return fs::equivalent(path(exePath), path(installPath), ec) && !ec;
}

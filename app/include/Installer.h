// What the program knows about itself and how it installs and removes itself.
//
// Windows: the executable is copied to "<ProgramFiles>\<ProductName>\<OriginalFilename>", the URL
// scheme and the uninstall entry go to the registry (machine-wide), a shortcut to the common
// Start menu. Linux (per user, no elevation): the program is copied to ~/.local/bin/quorvex
// (unless it runs from a package's location), a .desktop file registers the scheme handler with
// xdg-mime, the icon goes to the hicolor theme.
//
// Threads: the user-interface thread only.
#pragma once

#include <string>

struct Installer {
    std::string scheme;
    std::string productGuid;
    std::string productUrl;
    std::string exePath;
    std::string installPath;
    std::string productName;
    std::string productVersion;
    std::string originalFilename;
    std::string fileDescription;
    std::string companyName;
    std::string legalCopyright;

    // Fills the record from the running executable (its path and version strings) and the
    // environment. Throws SystemException when the module path or version block cannot be read,
    // NotFoundException when "ProgramFiles" is not set (Windows).
    Installer(const std::string& productGuid, const std::string& productUrl);

    // Copies, registers, adds the shortcut and the uninstall entry. On failure removes what this
    // call created (never the user's settings) and throws the exception on.
    void install();
    // Removes the program files, then the registry entries, the shortcut and the per-user
    // settings. Refuses (SystemException) to remove a directory that is not the program's own.
    void uninstall();
    // A copy of the installed program in the temporary directory that removes itself at the next
    // restart; empty when nothing is installed.
    std::string makeUninstallerCopy();
};

// Where the program lives and how it installs and removes itself.
//
// Windows: the executable is copied to "<ProgramFiles>\<ProductName>\<OriginalFilename>", the URL
// scheme and the uninstall entry go to the registry (machine-wide), a shortcut to the common
// Start menu. Linux (per user, no elevation): the program is copied to ~/.local/bin/quorvex
// (unless it runs from a package's location), a .desktop file registers the scheme handler with
// xdg-mime, the icon goes to the hicolor theme.
//
// Threads: the user-interface thread only.
#pragma once

#include "ProductIdentity.h"

#include <string>

struct Installer {
    std::string scheme;
    std::string productGuid;
    std::string productUrl;
    std::string exePath;
    std::string installPath;
    ProductIdentity product;

    // Fills the record from the running executable (its path and version strings) and the
    // system. Throws SystemException when the module path or version block cannot be read,
    // NotFoundException "ProgramFiles" when the system names no program-files folder (Windows).
    Installer(const std::string& productGuid, const std::string& productUrl);

    // Copies, registers, adds the shortcut and the uninstall entry. On failure removes what this
    // call created (never the user's settings) and throws the exception on.
    void install();
    // Removes the program files, then the registry entries, the shortcut and the per-user
    // settings. Refuses (SystemException) to remove a directory that is not the program's own.
    void uninstall();
    // Whether exePath names the installed program: the same file as installPath, however the
    // two are spelt (letter case and short names on Windows, links and "." or ".." on Linux).
    // False when either file does not exist.
    bool isInstalledCopy() const;

    // Whether the running program's file can be removed while it runs (Linux: yes, so the
    // installed program uninstalls itself in place; Windows: no).
    static bool removableWhileRunning();
    // Whether this process runs with administrators' rights (Windows: an elevated token; Linux:
    // always true, a per-user install needs no more than the user's).
    static bool runsElevated();

    // Windows: a copy of the installed program, for the elevated uninstall, in a new directory
    // under the system's temporary directory that only administrators and the system can write
    // (so the caller must run elevated); the copy and its directory are removed at the next
    // restart. Empty when nothing is installed. Throws SystemException when the directory or
    // the copy cannot be made.
    // Linux: always empty (nothing needs a copy).
    std::string makeUninstallerCopy();
};

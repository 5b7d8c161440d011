// Win32 pieces of the Installer that live in files of their own.
#pragma once

#include <string>

namespace Quorvex::InstallerWin32 {

// The system's program-files folder (the known folder, never the environment variable, which
// whoever starts us can set); NotFoundException "ProgramFiles" when the system names none.
std::string programFiles();

// The shortcut's path in the common Start menu ("<folder>\<productName>.lnk"); empty when the
// folder is unknown.
std::string shortcutPath(const std::string& productName);
// Saves a shell link to target with the description at path. Best effort: returns false when
// COM or the shell link object is unavailable or saving fails, never throws.
bool createShortcut(const std::string& path, const std::string& target, const std::string& description);

} // namespace Quorvex::InstallerWin32

// POSIX: the desktop's side of a per-user install: where the files go, their content, and the
// default handler of the link scheme (xdg-mime).
#pragma once

#include <string>

namespace Quorvex::InstallerDesktop {

// $HOME, and the XDG directories with their defaults below it. NotFoundException "HOME" when
// HOME is not set.
std::string homeDirectory();
std::string dataHome();
std::string configHome();

const char* const desktopFileName = "quorvex.desktop";
std::string desktopFilePath(); // <data home>/applications/quorvex.desktop
std::string iconPath();        // <data home>/icons/hicolor/scalable/apps/quorvex.svg

// The desktop entry that opens links of the scheme with the program at installPath.
std::string desktopEntry(const std::string& productName, const std::string& installPath, const std::string& scheme);
// The program's icon, our own drawing.
const char* iconSvg();

// Runs "xdg-mime default quorvex.desktop x-scheme-handler/<scheme>" and waits at most 30 s.
// Throws SystemException when it cannot start or fails, TimeoutException when it overruns.
void makeDefaultHandler(const std::string& scheme);
// Takes our desktop file out of the mimeapps.list files xdg-mime writes; a file left with
// nothing but empty sections is removed.
void forgetDefaultHandler(const std::string& scheme);

} // namespace Quorvex::InstallerDesktop

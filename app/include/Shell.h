// Starting programs and documents through the desktop shell.
//
// Windows: ShellExecuteW ("runas" asks for elevation, "open" starts a program or opens a URL).
// Linux: a per-user installation needs no elevation, so "runas" starts the program directly;
// URLs go to xdg-open.
#pragma once

#include <string>

namespace Quorvex {

// Starts file with the parameters (a single option such as "/install"), elevated where the
// platform elevates. False when the shell refused (Windows: a ShellExecuteW result of 32 or
// less).
bool runElevated(const std::string& file, const std::string& parameter);
// Starts a program without arguments. False when the shell refused.
bool openProgram(const std::string& file);
// Shows the command line's usage where the platform's users look for it: Linux on standard
// output (the user typed --help in a terminal), Windows in a message box.
void showUsage(const std::string& productName, const std::string& text);

} // namespace Quorvex

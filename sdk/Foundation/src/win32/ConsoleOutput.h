// Win32: writing one line to a standard handle, shared by the two console channels.
#pragma once

#include <string>

#include <windows.h>

namespace Tovra::ConsoleOutput {

// Appends "\r\n". A console gets UTF-16 through WriteConsoleW, anything else UTF-8 bytes.
// Failures are ignored: there is nowhere left to report them.
void writeLine(HANDLE h, bool isConsole, const std::string& text);

} // namespace Tovra::ConsoleOutput

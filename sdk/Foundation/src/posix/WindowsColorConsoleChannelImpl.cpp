// POSIX: coloured terminal output through ANSI escape sequences.
#include "Tovra/WindowsColorConsoleChannel.h"

#include "ConsoleOutput.h"

#include <string>

namespace Tovra {

namespace {

// The console colour bits are blue 1, green 2, red 4, intensity 8; ANSI numbers its colours
// red 1, green 2, blue 4, with 90-97 for the bright ones.
std::string ansiColor(int color)
{
    if (color == WindowsColorConsoleChannel::CC_DEFAULT) return "\033[39m";
    const int ansi = ((color & 4) ? 1 : 0) | (color & 2) | ((color & 1) ? 4 : 0);
    return "\033[" + std::to_string(((color & 8) ? 90 : 30) + ansi) + "m";
}

} // namespace

void WindowsColorConsoleChannel::initConsole() { _isConsole = ConsoleOutput::isTerminal(); }

void WindowsColorConsoleChannel::write(const std::string& text, int color)
{
    if (_enableColors && _isConsole) ConsoleOutput::writeLine(text, ansiColor(color).c_str(), "\033[0m");
    else ConsoleOutput::writeLine(text);
}

} // namespace Tovra

// Win32: console output through the standard output handle (WriteConsoleW / WriteFile).
#include "Tovra/WindowsConsoleChannel.h"

#include "ConsoleOutput.h"

namespace Tovra {

WindowsConsoleChannel::WindowsConsoleChannel()
{
    _hConsole = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    _isConsole = ::GetConsoleMode(_hConsole, &mode) != 0;
}

void WindowsConsoleChannel::log(const Message& msg) { ConsoleOutput::writeLine(_hConsole, _isConsole, msg.getText()); }

} // namespace Tovra

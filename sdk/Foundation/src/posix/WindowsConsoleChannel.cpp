// POSIX: console output to standard output.
#include "Tovra/WindowsConsoleChannel.h"

#include "ConsoleOutput.h"

namespace Tovra {

WindowsConsoleChannel::WindowsConsoleChannel() { _isConsole = ConsoleOutput::isTerminal(); }

void WindowsConsoleChannel::log(const Message& msg) { ConsoleOutput::writeLine(msg.getText()); }

} // namespace Tovra

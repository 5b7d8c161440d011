// Win32: coloured console output through the console's text attribute.
#include "Tovra/WindowsColorConsoleChannel.h"

#include "ConsoleOutput.h"

namespace Tovra {

// Sets _isConsole only when standard output is a real console, since GetConsoleMode fails on a
// redirected handle. _originalAttr is overwritten only when the screen buffer info can be read.
void WindowsColorConsoleChannel::initConsole()
{
    _hConsole = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    _isConsole = ::GetConsoleMode(_hConsole, &mode) != 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (_isConsole && ::GetConsoleScreenBufferInfo(_hConsole, &info)) _originalAttr = info.wAttributes;
}

void WindowsColorConsoleChannel::write(const std::string& text, int color)
{
    const bool colored = _enableColors && _isConsole;
    if (colored) {
        // The background bits (0xF0) of the original attribute are always kept. Only the low four
        // bits change, to the original foreground for CC_DEFAULT. Example: original 0x1F with
        // colour 12 gives 0x1C.
        const int foreground = color == CC_DEFAULT ? (_originalAttr & 0x0F) : color;
        ::SetConsoleTextAttribute(_hConsole, WORD((_originalAttr & 0xF0) | foreground));
    }
    ConsoleOutput::writeLine(_hConsole, _isConsole, text);
    // Restores the original attribute after every line, so output written later is not coloured.
    if (colored) ::SetConsoleTextAttribute(_hConsole, WORD(_originalAttr));
}

} // namespace Tovra

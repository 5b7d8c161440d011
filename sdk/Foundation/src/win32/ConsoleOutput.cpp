// Win32: line output to a console or a redirected standard handle.
#include "ConsoleOutput.h"

#include "Tovra/UnicodeConverter.h"

namespace Tovra::ConsoleOutput {

void writeLine(HANDLE h, bool isConsole, const std::string& text)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    const std::string line = text + "\r\n";
    if (isConsole) {
        const std::wstring wide = UnicodeConverter::toWide(line);
        DWORD written;
        ::WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr);
    } else {
        DWORD written;
        ::WriteFile(h, line.data(), DWORD(line.size()), &written, nullptr);
    }
}

} // namespace Tovra::ConsoleOutput

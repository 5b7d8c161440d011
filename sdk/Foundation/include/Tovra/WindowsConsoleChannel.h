// The factory's "ConsoleChannel": writes each message's text and a line end to the process's
// standard output. On Windows a console gets UTF-16 through WriteConsoleW, anything else
// (a pipe, a file) UTF-8 bytes, with "\r\n"; on other systems the UTF-8 text and "\n" go to
// standard output. The output handle is taken at construction. Takes no lock: each line is
// one write call.
#pragma once

#include "Tovra/Channel.h"

namespace Tovra {

class WindowsConsoleChannel : public Channel {
public:
    using Ptr = AutoPtr<WindowsConsoleChannel>;

    WindowsConsoleChannel();
    void log(const Message& msg) override;

protected:
    ~WindowsConsoleChannel() override = default;

private:
    [[maybe_unused]] void* _hConsole = nullptr; // the standard output handle (Windows only)
    bool _isConsole = false;
};

} // namespace Tovra

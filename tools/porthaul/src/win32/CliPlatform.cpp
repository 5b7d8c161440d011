// Windows: console control events through an event object, and the console mode for the
// hidden password prompt.
#include "CliPlatform.h"

#include "Tovra/Exception.h"

#include <iostream>
#include <windows.h>

namespace PorthaulTool::Cli {

namespace {

// Manual-reset event that links the console handler to waitForTermination; it stays null until
// installTerminationHandlers creates it.
HANDLE stopEvent = nullptr;

// The system calls this on a thread of its own for each console event. Setting the event wakes the
// waiting main thread. Returning TRUE marks the event as handled, while FALSE passes any other
// event on to the next handler.
BOOL WINAPI onConsoleControl(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ::SetEvent(stopEvent);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void installTerminationHandlers()
{
    // Manual reset (TRUE) and not signalled at the start: once set it stays set, so a wait that
    // begins after the event still returns, and repeated Ctrl+C do no harm.
    stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent) throw Tovra::SystemException("Cannot create the stop event", int(::GetLastError()));
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void installReportHandler()
{
    // Windows has no report request.
}

// The callback is ignored because Windows has no report request; this only blocks until a console
// event sets stopEvent.
void waitForTermination(const std::function<void()>&)
{
    ::WaitForSingleObject(stopEvent, INFINITE);
}

bool stdinIsTerminal()
{
    DWORD mode = 0;
    // GetConsoleMode fails when standard input is a pipe or a file, so success means a console.
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string readHiddenLine(const std::string& prompt)
{
    std::cerr << prompt << std::flush;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = ::GetConsoleMode(input, &saved) != 0;
    // Only echo is cleared; line input stays on, so getline still receives a whole line.
    if (console) ::SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    // The saved mode is restored before the throw below, so a failed read still leaves the console
    // echoing.
    if (console) ::SetConsoleMode(input, saved);
    std::cerr << std::endl;
    if (!ok) throw Tovra::IOException("No password entered");
    // Input that ends in CRLF leaves a '\r' that getline keeps; it is removed so it does not
    // become part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace PorthaulTool::Cli

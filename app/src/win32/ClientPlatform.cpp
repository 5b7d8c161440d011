// Win32: the Windows clients' target syntax and the console an OpenSSH client runs in.
#include "ClientLauncher.h"

#include "Tovra/Process.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

namespace Quorvex {

std::string rdpTarget(const Tovra::Net::IPAddress& address, std::uint16_t port)
{
    return "/v:" + address.toString() + ":" + std::to_string(port);
}

std::string vncTarget(const Tovra::Net::IPAddress& address, std::uint16_t port)
{
    return address.toString() + ":" + std::to_string(port);
}

std::shared_ptr<ClientProcess> launchClient(const ClientCommand& command)
{
    if (command.console) {
        ::AllocConsole();
        ::SetConsoleTitleW(Tovra::UnicodeConverter::toWide(command.consoleTitle).c_str());
    }
    // Each Windows program splits its own command line, so the options go in as typed.
    Tovra::Process::Options options;
    options.rawArgumentTail = command.options;
    return std::make_shared<ChildClient>(Tovra::Process::launch(command.program, command.args, options));
}

void reportClientEnd(const ClientCommand& command)
{
    if (!command.console) return;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) ::SetConsoleMode(out, mode | 0x1 | 0x2 | 0x8);
    static const wchar_t text[] = L"\r\nApplication has terminated. You can close the window.\r\n";
    DWORD written = 0;
    ::WriteConsoleW(out, text, DWORD(sizeof text / sizeof text[0] - 1), &written, nullptr);
}

} // namespace Quorvex

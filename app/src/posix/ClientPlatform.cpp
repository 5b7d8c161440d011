// POSIX: the Linux clients' target syntax and the terminal a console client runs in.
#include "ClientLauncher.h"
#include "TerminalClient.h"

#include "Tovra/Process.h"

#include <cstdio>
#include <unistd.h>

namespace Quorvex {

namespace {

const char* const closingText = "\nApplication has terminated. You can close the window.\n";

std::string bracketed(const Tovra::Net::IPAddress& address)
{
    const std::string text = address.toString();
    return address.family() == Tovra::Net::IPAddress::IPv6 ? "[" + text + "]" : text;
}

bool inTerminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

Tovra::Process::Args clientArgs(const ClientCommand& command)
{
    Tovra::Process::Args args = command.args;
    for (auto& word : Tovra::Process::splitShellWords(command.options)) args.push_back(std::move(word));
    return args;
}

} // namespace

// xfreerdp wants an IPv6 address in brackets before the port.
std::string rdpTarget(const Tovra::Net::IPAddress& address, std::uint16_t port)
{
    return "/v:" + bracketed(address) + ":" + std::to_string(port);
}

// TigerVNC reads "host:N" as display N; "host::port" names a TCP port.
std::string vncTarget(const Tovra::Net::IPAddress& address, std::uint16_t port)
{
    return bracketed(address) + "::" + std::to_string(port);
}

std::shared_ptr<ClientProcess> launchClient(const ClientCommand& command)
{
    const auto args = clientArgs(command);
    if (!command.console || inTerminal())
        return std::make_shared<ChildClient>(Tovra::Process::launch(command.program, args));
    // No terminal of our own: a terminal window runs the client through a fixed shell script
    // (TerminalClient.cpp) that receives the program and its arguments as positional
    // parameters, so none of them is ever read as shell text; after the client it shows the
    // closing text and keeps the window until the user presses Enter or closes it.
    return startInTerminal(command, args, closingText);
}

void reportClientEnd(const ClientCommand& command)
{
    if (!command.console || !inTerminal()) return;
    std::fputs(closingText, stdout);
    std::fflush(stdout);
}

} // namespace Quorvex

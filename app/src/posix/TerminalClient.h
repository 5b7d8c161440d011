// POSIX: a console client that x-terminal-emulator runs for us, followed through its wrapper.
#pragma once

#include "ClientLauncher.h"

#include <memory>
#include <string>

namespace Quorvex {

// Starts x-terminal-emulator -T command.consoleTitle -e /bin/sh -c WRAPPER sh FIFO program args…
// and follows the client as launchClient describes. The wrapper is fixed text: the FIFO's path,
// the program and args reach it only as positional parameters. It prints closingText after the
// client and keeps the window until Enter. Throws SystemException when the private directory or
// its FIFO cannot be made, or the terminal cannot be started.
std::shared_ptr<ClientProcess> startInTerminal(const ClientCommand& command, const Tovra::Process::Args& args,
                                               const std::string& closingText);

} // namespace Quorvex

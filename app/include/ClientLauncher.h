// The client program a tunnel starts against its local port: its command line per protocol and
// client, and the launch on the tunnel thread.
//
// The user's extra options are split as the platform's programs expect: on Windows they are
// appended to the command line as typed (each client splits its own command line); on Linux they
// are split by the shell's quoting rules without any expansion, so nothing in them can run
// anything. The login and the options always reach the client as data.
#pragma once

#include "Tovra/IPAddress.h"
#include "Tovra/Process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvex {

struct ClientCommand {
    std::string program;           // the client's path
    std::vector<std::string> args; // without the user's options
    std::string options;           // the user's options, as typed
    bool console = false;          // an OpenSSH client: it needs a console (terminal)
    std::string consoleTitle;
};

// The last component of the path, extension included: "ssh.exe" (paths of either platform).
std::string clientFileName(const std::string& path);
// The file name's base without extension, lower case: "PUTTY.EXE" gives "putty".
std::string clientBaseName(const std::string& path);
// The login in an sftp URL: letters, digits and "-._~" and the harmless printable characters
// stay; "@", "%", "<>{}|\"^`!*'()$,[]" and every other byte become %XX (upper-case hex).
std::string encodeSftpLogin(const std::string& login);

// The command for protocol ("ssh", "sftp", "rdp", "vnc") with the client at clientPath,
// pointed at address:port.
ClientCommand buildClientCommand(const std::string& protocol, const std::string& clientPath,
                                 const Tovra::Net::IPAddress& address, std::uint16_t port,
                                 const std::string& login, const std::string& options,
                                 const std::string& productName);

// Platform part. "rdp" and "vnc" targets as the platform's clients read them.
std::string rdpTarget(const Tovra::Net::IPAddress& address, std::uint16_t port);
std::string vncTarget(const Tovra::Net::IPAddress& address, std::uint16_t port);

// Starts the client: for a console client with a console of its own (Windows: AllocConsole
// with the title; Linux: the terminal we run in, else x-terminal-emulator -T title -e …).
// Throws SystemException "Cannot launch process" with the path when the system refuses.
Tovra::ProcessHandle launchClient(const ClientCommand& command);
// After the client ended: the closing text in its console, when it had one of ours.
void reportClientEnd(const ClientCommand& command);

} // namespace Quorvex

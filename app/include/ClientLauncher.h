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

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quorvex {

// How long a terminal window may take to start a console client before the start counts as
// failed (Linux; see launchClient).
constexpr std::chrono::seconds TERMINAL_START_TIMEOUT{30};

struct ClientCommand {
    std::string program;           // the client's path
    std::vector<std::string> args; // without the user's options
    std::string options;           // the user's options, as typed
    bool console = false;          // an OpenSSH client: it needs a console (terminal)
    std::string consoleTitle;
    // Linux, a console client in x-terminal-emulator: the bound on its start (launchClient).
    std::chrono::milliseconds terminalStartTimeout = TERMINAL_START_TIMEOUT;
};

// A started client as the tunnel follows it: a child of ours, or on Linux a console client that a
// terminal window runs. One thread at a time waits (waitStarted, wait, tryWait); kill may come
// from any thread meanwhile and makes a waiting thread return.
class ClientProcess {
public:
    virtual ~ClientProcess() = default;
    // Returns once the client runs, at once for a child of ours, or after kill. Throws when the
    // terminal could not start it (see launchClient).
    virtual void waitStarted() = 0;
    // Waits without limit for the client's end and returns its exit code (128 + signal number
    // for a client ended by a signal); may be called again. After kill it returns promptly; a
    // client followed through a terminal window gives 128 + SIGHUP when its own code is not known.
    virtual int wait() = 0;
    // The same, waiting at most timeoutMs; true with the exit code when the client has ended.
    virtual bool tryWait(long timeoutMs, int& exitCode) = 0;
    // Ends the client when it still runs; one that has ended is left alone without an error.
    virtual void kill() = 0;
};

// A client that is a child of ours, with Tovra::ProcessHandle's contract.
class ChildClient final : public ClientProcess {
public:
    explicit ChildClient(Tovra::ProcessHandle child);
    void waitStarted() override;
    int wait() override;
    bool tryWait(long timeoutMs, int& exitCode) override;
    void kill() override;

private:
    Tovra::ProcessHandle _child;
};

// The last component of the path, extension included: "ssh.exe" (paths of either platform).
std::string clientFileName(const std::string& path);
// The file name without its extension, letter case kept: "PuTTY.exe" gives "PuTTY".
std::string clientProgramName(const std::string& path);
// The same in lower case, as the client rules compare it: "PUTTY.EXE" gives "putty".
std::string clientBaseName(const std::string& path);
// The login in an sftp URL: letters, digits and "-._~" stay; every other byte becomes %XX
// (upper-case hex), so that no "@", ":", "/", "?" or "#" of a login ends the user part early.
std::string encodeSftpLogin(const std::string& login);

// The name under which the ssh clients file the device's host key: the server's host and the
// device port, "relay.example.com/22" ("[2001:db8::1]/22" for an IPv6 server). It does not
// depend on the tunnel's local port, so one device keeps one entry, and it never has the form
// of a real host's entry (OpenSSH files "host" or "[host]:port"; PuTTY reads "host:port" as a
// host and a port), so the device's key never mixes with one learned by connecting directly.
// serverAuthority is [userinfo@]host[:port]; only the host goes into the name. Throws
// InvalidArgumentException when the host holds anything but letters, digits, ".", "-" and "_"
// (hexadecimal digits, ":" and "." for an IPv6 address): the clients read other characters
// specially. URISyntaxException for an authority that does not parse.
std::string deviceHostKeyName(const std::string& serverAuthority, std::uint16_t devicePort);

// The command for protocol ("ssh", "sftp", "rdp", "vnc") with the client at clientPath,
// pointed at address:port. A non-empty hostKeyName (deviceHostKeyName) goes to the clients
// that can file the device's key under it: OpenSSH ssh and sftp as "-o HostKeyAlias=<name>",
// PuTTY as "-loghost <name>", both before the destination.
ClientCommand buildClientCommand(const std::string& protocol, const std::string& clientPath,
                                 const Tovra::Net::IPAddress& address, std::uint16_t port,
                                 const std::string& login, const std::string& options,
                                 const std::string& productName, const std::string& hostKeyName);

// Platform part. "rdp" and "vnc" targets as the platform's clients read them.
std::string rdpTarget(const Tovra::Net::IPAddress& address, std::uint16_t port);
std::string vncTarget(const Tovra::Net::IPAddress& address, std::uint16_t port);

// Starts the client: for a console client with a console of its own (Windows: AllocConsole
// with the title; Linux: the terminal we run in, else x-terminal-emulator -T title -e …).
// Throws SystemException "Cannot launch process" with the path when the system refuses.
//
// In x-terminal-emulator the client runs under a fixed wrapper script that reports the client's
// start and end through a FIFO in a fresh private directory, so that the client is followed
// even when the terminal hands its window to a server and returns at once (GNOME Terminal).
// waitStarted then throws TimeoutException when no start was reported within
// command.terminalStartTimeout, and SystemException when the terminal ended with an error
// first or the report is not the wrapper's. kill hangs up the wrapper's process group (the
// client's) as closing the window would, also while the window waits for Enter after the client;
// before any report, or when the terminal did not make the wrapper a process group leader, it
// kills the terminal process instead.
std::shared_ptr<ClientProcess> launchClient(const ClientCommand& command);
// After the client ended: the closing text in its console, when it had one of ours.
void reportClientEnd(const ClientCommand& command);

} // namespace Quorvex

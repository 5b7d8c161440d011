// The option syntax shared by the subcommands, and the checks that turn option text into
// values. Every problem is a CliError whose text is the one line the user sees after
// "porthaul: ".
#pragma once

#include "Tovra/SocketAddress.h"
#include "Tovra/Timespan.h"

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace PorthaulTool::Cli {

class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options of one subcommand: "--name value" or "--name=value" for the names in
// valueOptions, "--name" alone for those in flags. Throws CliError for an unknown option, a
// missing value, a repeated option or a stray argument.
class CliArguments {
public:
    CliArguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                 const std::set<std::string>& flags);

    bool has(const std::string& name) const { return _values.count(name) != 0; }
    // The value, or fallback when the option was not given.
    std::string get(const std::string& name, const std::string& fallback = std::string()) const;
    // The value; CliError "missing --name" when the option was not given.
    std::string require(const std::string& name) const;

private:
    std::map<std::string, std::string> _values;
};

// True when the arguments ask for the usage: "--help" or "-h" among them.
bool wantsHelp(const std::vector<std::string>& args);
// Prints text and a newline to standard output; returns 0, the status of a usage request.
int printUsage(const char* text);

// "HOST:PORT" or "[IPv6]:PORT"; port 0 is allowed when allowPortZero.
Tovra::Net::SocketAddress parseAddress(const std::string& text, const std::string& option, bool allowPortZero);
std::uint16_t parsePort(const std::string& text, const std::string& option, bool allowZero);
// Comma-separated ports, at least one.
std::set<std::uint16_t> parsePortList(const std::string& text, const std::string& option);
// Seconds, fractions allowed, not negative.
Tovra::Timespan parseSeconds(const std::string& text, const std::string& option);

// The value of the named environment variable; CliError when it is not set. The value is a
// secret: it appears in no message.
std::string secretFromEnvironment(const std::string& variable, const std::string& option);
// The password for user: from the variable named by envOption when given, else from a hidden
// prompt when standard input is a terminal, else CliError.
std::string passwordFor(const CliArguments& args, const std::string& user, const std::string& envOption);

// Sends every logger's messages at level and above to standard error.
void setUpLogging(const std::string& level);
// Prints the one "listening on ADDRESS:PORT" line to standard output and flushes it.
void announceListening(const Tovra::Net::SocketAddress& address);
// The line for an address that cannot be listened on, from the socket's exception.
std::string listenFailure(const std::string& address, const std::exception& exc);

} // namespace PorthaulTool::Cli

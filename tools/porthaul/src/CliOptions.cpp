/*
 * Turns a subcommand's argument list into option values and checks each value's text, raising a
 * CliError carrying the user's one-line message for every problem. A command builds CliArguments
 * first from its value options and flags, and then reads values through the parse helpers.
 * passwordFor draws on the environment and on the terminal prompt of CliPlatform. The logging,
 * listening and failure-message helpers give the commands a common output.
 */
#include "CliOptions.h"

#include "CliPlatform.h"
#include "Tovra/ConsoleChannel.h"
#include "Tovra/Exception.h"
#include "Tovra/Logger.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace PorthaulTool::Cli {

CliArguments::CliArguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flags)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Every argument must begin with "--", so a bare word or a short form such as "-x" stops
        // the parse.
        if (arg.compare(0, 2, "--") != 0) throw CliError("unexpected argument \"" + arg + "\"");
        const std::size_t equals = arg.find('=');
        // The name runs to the first '=' or to the end: "--listen=a:1" has '=' at index 8, so the
        // name is the 6 characters "listen".
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::string value;
        // A flag takes no value and is stored as "1". Written with '=', it is accepted only when
        // the same name is also a value option; otherwise it is reported as unknown.
        if (flags.count(name) && equals == std::string::npos) {
            value = "1";
        } else if (!valueOptions.count(name)) {
            throw CliError("unknown option --" + name);
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed as the value whatever it looks like, and the loop then
            // skips it.
            value = args[++i];
        } else {
            throw CliError("--" + name + " needs a value");
        }
        // emplace keeps the first value and reports false for a repeat, and flags count too.
        if (!_values.emplace(name, value).second) throw CliError("--" + name + " given twice");
    }
}

std::string CliArguments::get(const std::string& name, const std::string& fallback) const
{
    const auto it = _values.find(name);
    return it == _values.end() ? fallback : it->second;
}

std::string CliArguments::require(const std::string& name) const
{
    const auto it = _values.find(name);
    if (it == _values.end()) throw CliError("missing --" + name);
    return it->second;
}

bool wantsHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return true;
    return false;
}

int printUsage(const char* text)
{
    std::cout << text << std::endl;
    return 0;
}

std::uint16_t parsePort(const std::string& text, const std::string& option, bool allowZero)
{
    unsigned value = 0;
    // Accepts 0 to 65535, with 0 only under allowZero. "0" therefore passes for a listen address,
    // but "70000" or a non-number does not.
    if (!Tovra::NumberParser::tryParseUnsigned(text, value, '\0') || value > 65535 || (value == 0 && !allowZero))
        throw CliError("--" + option + ": \"" + text + "\" is not a valid port");
    return std::uint16_t(value);
}

Tovra::Net::SocketAddress parseAddress(const std::string& text, const std::string& option, bool allowPortZero)
{
    // The last colon separates the port, so "[::1]:80" splits into "[::1]" and "80". A leading
    // colon leaves no host and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw CliError("--" + option + ": expected ADDRESS:PORT, got \"" + text + "\"");
    const std::string host = Tovra::unbracketIPv6(text.substr(0, colon));
    const std::uint16_t port = parsePort(text.substr(colon + 1), option, allowPortZero);
    try {
        return Tovra::Net::SocketAddress(host, port);
    } catch (const Tovra::Exception& exc) {
        throw CliError("--" + option + ": " + exc.displayText());
    }
}

std::set<std::uint16_t> parsePortList(const std::string& text, const std::string& option)
{
    std::set<std::uint16_t> ports;
    // The result is a set, so repeated ports collapse and come out sorted: "443,80,80" gives {80,
    // 443}.
    for (const std::string& item : Tovra::split(text, ",", true)) ports.insert(parsePort(item, option, false));
    if (ports.empty()) throw CliError("--" + option + " needs at least one port");
    return ports;
}

Tovra::Timespan parseSeconds(const std::string& text, const std::string& option)
{
    double seconds = 0;
    // The 1e9 bound keeps seconds times the per-second tick count within a long long for tick
    // rates up to about 9e9. NaN and infinity are refused by isfinite.
    if (!Tovra::NumberParser::tryParseFloat(text, seconds) || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
        throw CliError("--" + option + ": \"" + text + "\" is not a number of seconds");
    // The value is rounded to whole ticks, so "1.5" becomes 1.5 × SECONDS ticks.
    return Tovra::Timespan(Tovra::Timespan::TimeDiff(std::llround(seconds * double(Tovra::Timespan::SECONDS))));
}

std::string secretFromEnvironment(const std::string& variable, const std::string& option)
{
    const char* value = std::getenv(variable.c_str());
    if (!value) throw CliError("--" + option + ": environment variable " + variable + " is not set");
    // A variable that is set but empty yields an empty string, not an error.
    return value;
}

std::string passwordFor(const CliArguments& args, const std::string& user, const std::string& envOption)
{
    // The environment variable takes precedence over the prompt. Without it, non-interactive input
    // fails at once rather than blocking on a read.
    if (args.has(envOption)) return secretFromEnvironment(args.get(envOption), envOption);
    if (!stdinIsTerminal())
        throw CliError("no password for " + user + ": name an environment variable with --" + envOption);
    try {
        return readHiddenLine("Password for " + user + ": ");
    } catch (const Tovra::Exception&) {
        throw CliError("no password entered for " + user);
    }
}

void setUpLogging(const std::string& level)
{
    int value = 0;
    try {
        // An unknown level name is reported with the list of accepted names before any channel is
        // changed.
        value = Tovra::Logger::parseLevel(level);
    } catch (const Tovra::Exception&) {
        throw CliError("--log-level: \"" + level + "\" is not a log level (none, fatal, critical, error, warning, "
                       "notice, information, debug, trace)");
    }
    // The root logger first: loggers made later copy it, and the static setters reach only
    // loggers that exist.
    Tovra::Logger::root().setChannel(new Tovra::ConsoleChannel);
    Tovra::Logger::root().setLevel(value);
    Tovra::Logger::setChannel("", new Tovra::ConsoleChannel);
    Tovra::Logger::setLevel("", value);
}

void announceListening(const Tovra::Net::SocketAddress& address)
{
    std::cout << "listening on " << address.toString() << std::endl;
}

std::string listenFailure(const std::string& address, const std::exception& exc)
{
    std::string reason = exc.what();
    // A Tovra exception's bare message is preferred to what(), and is used only when it is not
    // empty.
    if (const auto* pTovra = dynamic_cast<const Tovra::Exception*>(&exc); pTovra && !pTovra->message().empty())
        reason = pTovra->message();
    // The socket's message may name the address again; once is enough.
    const std::string suffix = ": " + address;
    if (reason.size() > suffix.size() && reason.compare(reason.size() - suffix.size(), suffix.size(), suffix) == 0)
        reason.resize(reason.size() - suffix.size());
    return "cannot listen on " + address + ": " + reason;
}

} // namespace PorthaulTool::Cli

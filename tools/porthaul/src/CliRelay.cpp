/*
 * Runs the relay subcommand. It answers a help request, parses the arguments against the relay's
 * options and flags, sets up logging, and turns the option text into RelayOptions while enforcing
 * which options go together. It then builds the Relay and maps its start-up exceptions to one-line
 * CliErrors. Next it prints the bound address and blocks until a stop request, printing the TLS
 * handshake counters on each report request.
 */
#include "CliCommands.h"
#include "CliOptions.h"
#include "CliPlatform.h"
#include "PorthaulTool/Relay.h"
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

#include <iostream>
#include <memory>

namespace PorthaulTool::Cli {

namespace {

// These are the options a relay accepts with a value; any other name that is not a flag is refused
// as unknown.
const std::set<std::string> RELAY_OPTIONS = {"listen", "user",     "password-env", "token-env", "allow-ports",
                                             "fault",  "tls-cert", "tls-key",      "log-level"};
const std::set<std::string> RELAY_FLAGS = {"no-auth"};

RelayOptions relayOptions(const CliArguments& args)
{
    RelayOptions options;
    // Port 0 is allowed here, so the default lets the system choose a port, which
    // announceListening prints later.
    options.listen = parseAddress(args.get("listen", "127.0.0.1:0"), "listen", true);
    if (!args.has("allow-ports")) throw CliError("no device port allowed: name them with --allow-ports PORT,...");
    options.allowedPorts = parsePortList(args.get("allow-ports"), "allow-ports");
    options.noAuth = args.has("no-auth");
    options.user = args.get("user");
    // The password is sought only once a user is named. Naming its variable without a user is an
    // error rather than being ignored.
    if (!options.user.empty()) options.password = passwordFor(args, options.user, "password-env");
    else if (args.has("password-env")) throw CliError("--password-env needs --user");
    if (args.has("token-env")) options.token = secretFromEnvironment(args.get("token-env"), "token-env");
    // Credentials here means a named user or a non-empty token, so a token variable that is set
    // but empty counts as none.
    if (options.noAuth && (!options.user.empty() || !options.token.empty()))
        throw CliError("--no-auth and credentials exclude each other");
    if (!options.noAuth && options.user.empty() && options.token.empty())
        throw CliError("no credentials: give --user and --password-env, --token-env, or --no-auth");
    if (args.has("fault")) {
        try {
            parseFault(args.get("fault"), options.fault, options.faultStatus);
        } catch (const Tovra::Exception&) {
            // parseFault's own message is replaced by one that names the option and the text
            // given.
            throw CliError("--fault: unknown fault \"" + args.get("fault") + "\"");
        }
    }
    options.tlsCertificateFile = args.get("tls-cert");
    options.tlsPrivateKeyFile = args.get("tls-key");
    if (options.tlsCertificateFile.empty() != options.tlsPrivateKeyFile.empty())
        throw CliError("--tls-cert and --tls-key go together: give both or neither");
    // tls-stall is refused unless the relay serves wss, as the usage text states.
    if (options.fault == RelayFault::TLS_STALL && options.tlsCertificateFile.empty())
        throw CliError("--fault tls-stall needs --tls-cert and --tls-key");
    return options;
}

// The exception's own text, without the class name displayText puts in front of it.
std::string reasonOf(const Tovra::Exception& exc)
{
    // Falls back to displayText when the message is empty, so the line keeps some text.
    return exc.message().empty() ? exc.displayText() : exc.message();
}

} // namespace

const char* relayUsage()
{
    return "usage: porthaul relay --allow-ports PORT,... "
           "(--user NAME --password-env VAR | --token-env VAR | --no-auth) [options]\n"
           "  --listen ADDRESS:PORT      where to listen for tunnel clients (default 127.0.0.1:0)\n"
           "  --allow-ports PORT,...     the device ports on 127.0.0.1 a tunnel may name\n"
           "  --user NAME                the user that Basic authentication accepts\n"
           "  --password-env VAR         the environment variable holding the user's password\n"
           "  --token-env VAR            the environment variable holding a bearer token to accept\n"
           "  --no-auth                  accept tunnels without credentials\n"
           "  --fault MODE               misbehave for tests: no-subprotocol, subprotocol-case, status:NNN, "
           "big-frame, ping, no-pong, stall-mid-frame, close-first, empty-frame, data-with-101 or tls-stall "
           "(wss only)\n"
           "  --tls-cert FILE            serve wss with this PEM certificate (chain); needs --tls-key (Linux only)\n"
           "  --tls-key FILE             the PEM private key of the --tls-cert certificate\n"
           "  --log-level LEVEL          what goes to standard error: none, fatal, critical, error (default), "
           "warning, notice, information, debug or trace\n"
           "  --help                     print this text\n"
           "On SIGUSR1 (not on Windows) it prints \"tls handshakes N resumed M\": the TLS handshakes completed so "
           "far and how many of them resumed a session.";
}

int runRelay(const std::vector<std::string>& argv)
{
    if (wantsHelp(argv)) return printUsage(relayUsage());
    const CliArguments args(argv, RELAY_OPTIONS, RELAY_FLAGS);
    // Logging is configured before the options are checked and before the relay is built.
    setUpLogging(args.get("log-level", "error"));
    const RelayOptions options = relayOptions(args);
    // Installed only for this command; report requests then reach the callback passed to
    // waitForTermination below.
    installReportHandler();
    std::unique_ptr<Relay> pRelay;
    try {
        pRelay = std::make_unique<Relay>(options);
    } catch (const Tovra::Net::SSLException& exc) {
        throw CliError("cannot serve wss: " + reasonOf(exc));
    } catch (const Tovra::NotImplementedException& exc) {
        throw CliError("cannot serve wss: " + reasonOf(exc));
    } catch (const Tovra::Exception& exc) {
        throw CliError(listenFailure(args.get("listen", "127.0.0.1:0"), exc));
    }
    // Prints the address actually bound, so a requested port 0 shows the port that was chosen.
    announceListening(pRelay->address());
    // The callback runs on this thread once per report request while the relay keeps serving.
    waitForTermination([&pRelay] {
        const RelayStats stats = pRelay->stats();
        std::cout << "tls handshakes " << stats.tlsHandshakes << " resumed " << stats.tlsResumed << std::endl;
    });
    // Destroying the relay stops it before the command returns its status.
    pRelay.reset();
    return 0;
}

} // namespace PorthaulTool::Cli

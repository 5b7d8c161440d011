// porthaul: "forward" makes a device port reachable on a local port through a tunnel server;
// "relay" is a small tunnel server for tests, benchmarks and the demo.
#include "CliCommands.h"
#include "CliOptions.h"
#include "CliPlatform.h"
#include "Tovra/Exception.h"
#include "Tovra/SSLManager.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace PorthaulTool::Cli {

const char* usage()
{
    return "usage: porthaul forward --url URL --remote-port PORT [--local ADDRESS:PORT]\n"
           "                        [--user NAME] [--password-env VAR] [--token-env VAR]\n"
           "                        [--proxy HOST:PORT] [--proxy-user NAME] [--proxy-password-env VAR]\n"
           "                        [--connect-timeout S] [--remote-timeout S] [--local-timeout S]\n"
           "                        [--ca-file PATH] [--insecure] [--log-level LEVEL]\n"
           "       porthaul relay [--listen ADDRESS:PORT] [--user NAME --password-env VAR]\n"
           "                      [--token-env VAR] [--no-auth] --allow-ports PORT,...\n"
           "                      [--tls-cert PEM --tls-key PEM] [--fault MODE] [--log-level LEVEL]\n"
           "Secrets are read from the environment variables named, never from the command line.\n"
           "Both print \"listening on ADDRESS:PORT\" and run until interrupted.";
}

} // namespace PorthaulTool::Cli

int main(int argc, char** argv)
{
    using namespace PorthaulTool::Cli;
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command.empty() || command == "--help" || command == "-h" || command == "help") {
        std::cerr << usage() << std::endl;
        return command.empty() ? 1 : 0;
    }
    try {
        // The TLS library registers its exit-time cleanup when it starts. Starting it here,
        // before any thread pool exists, makes that cleanup run after the pools have stopped
        // their threads (exit handlers run in reverse order).
        Tovra::Net::SSLManager::instance();
        installTerminationHandlers();
        if (command == "forward") return runForward(args);
        if (command == "relay") return runRelay(args);
        throw CliError("unknown command \"" + command + "\" (see porthaul --help)");
    } catch (const CliError& exc) {
        std::cerr << "porthaul: " << exc.what() << std::endl;
    } catch (const Tovra::Exception& exc) {
        std::cerr << "porthaul: " << exc.displayText() << std::endl;
    } catch (const std::exception& exc) {
        std::cerr << "porthaul: " << exc.what() << std::endl;
    }
    return 1;
}

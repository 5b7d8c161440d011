// The subcommands. Each parses its options, runs until a stop request and returns the exit
// status; problems the user must fix are thrown as CliError. Given --help (or -h) anywhere, a
// subcommand prints its usage to standard output and returns 0 without looking at the rest.
#pragma once

#include <string>
#include <vector>

namespace PorthaulTool::Cli {

int runForward(const std::vector<std::string>& args);
int runRelay(const std::vector<std::string>& args);
// The short usage text, without a trailing newline.
const char* usage();
// Each subcommand's usage: its synopsis, then one line per option. No trailing newline.
const char* forwardUsage();
const char* relayUsage();

} // namespace PorthaulTool::Cli

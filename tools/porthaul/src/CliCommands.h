// The subcommands. Each parses its options, runs until a stop request and returns the exit
// status; problems the user must fix are thrown as CliError.
#pragma once

#include <string>
#include <vector>

namespace PorthaulTool::Cli {

int runForward(const std::vector<std::string>& args);
int runRelay(const std::vector<std::string>& args);
// The short usage text, without a trailing newline.
const char* usage();

} // namespace PorthaulTool::Cli

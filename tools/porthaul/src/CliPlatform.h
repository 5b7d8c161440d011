// What the command line needs from the operating system: waiting for the request to stop
// (SIGINT/SIGTERM on POSIX, the console control events on Windows) and reading a password
// from the terminal without echo. One implementation per platform.
//
// Threads: installTerminationHandlers once from main before any other thread runs;
// waitForTermination from the main thread.
#pragma once

#include <string>

namespace PorthaulTool::Cli {

// Routes the stop requests to a flag that waitForTermination watches. Also keeps a closed
// pipe from killing the process (POSIX).
void installTerminationHandlers();
// Blocks until a stop request arrived (one that arrived earlier counts).
void waitForTermination();
// True when standard input is an interactive terminal (or console).
bool stdinIsTerminal();
// Writes prompt to standard error and reads one line from the terminal with echo off,
// restoring the mode afterwards. Throws Tovra::IOException when nothing can be read.
std::string readHiddenLine(const std::string& prompt);

} // namespace PorthaulTool::Cli

// What the command line needs from the operating system: waiting for the request to stop
// (SIGINT/SIGTERM on POSIX, the console control events on Windows), the request for a report
// (SIGUSR1 on POSIX; Windows has none) and reading a password from the terminal without echo.
// One implementation per platform.
//
// Threads: installTerminationHandlers once from main before any other thread runs;
// waitForTermination from the main thread.
#pragma once

#include <functional>
#include <string>

namespace PorthaulTool::Cli {

// Routes the stop requests to a flag that waitForTermination watches. Also keeps a closed
// pipe from killing the process (POSIX).
void installTerminationHandlers();
// Routes the report requests to waitForTermination too, after installTerminationHandlers. Only
// for a command that reports: the signal (SIGUSR1) is one that libraries claim for themselves
// (the JavaScript engine of the proxy auto-configuration warns when it finds it taken).
void installReportHandler();
// Blocks until a stop request arrived (one that arrived earlier counts). Meanwhile onReport,
// when given, runs on the calling thread once for each report request (requests that arrive
// while it runs count once); without it they are ignored.
void waitForTermination(const std::function<void()>& onReport = nullptr);
// True when standard input is an interactive terminal (or console).
bool stdinIsTerminal();
// Writes prompt to standard error and reads one line from the terminal with echo off,
// restoring the mode afterwards. Throws Tovra::IOException when nothing can be read.
std::string readHiddenLine(const std::string& prompt);

} // namespace PorthaulTool::Cli

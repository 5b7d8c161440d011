// POSIX: writing one line to standard output, shared by the two console channels.
#pragma once

#include <string>

namespace Tovra::ConsoleOutput {

// Writes prefix, text, suffix and "\n" with one call and flushes, so concurrent lines stay whole.
void writeLine(const std::string& text, const char* prefix = "", const char* suffix = "");
bool isTerminal();

} // namespace Tovra::ConsoleOutput

// POSIX: line output to standard output through the C library's stream.
#include "ConsoleOutput.h"

#include <cstdio>
#include <unistd.h>

namespace Tovra::ConsoleOutput {

void writeLine(const std::string& text, const char* prefix, const char* suffix)
{
    const std::string line = prefix + text + suffix + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool isTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

} // namespace Tovra::ConsoleOutput

// The child program of the process tests. Its words:
//   echo CODE ARG...  prints each ARG on a line of its own, escaped (see below), exits with CODE
//   env NAME          prints the value of the environment variable NAME (or "<unset>")
//   stderr TEXT       writes TEXT to standard error and "out" to standard output
//   wait              prints "ready" and waits until killed (at most 60 s, then exits with 3)
//   self              prints its own path as Environment::executablePath answers it
// Escaping: see ChildEscaping.h. On Windows the arguments are those of the C runtime's own
// splitting of the command line (wmain), turned into UTF-8.
#include "ChildEscaping.h"

#include "Tovra/Environment.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using ProcessTestChild::escaped;

int run(const std::vector<std::string>& args)
{
    if (args.size() >= 2 && args[0] == "echo") {
        for (std::size_t i = 2; i < args.size(); ++i) std::printf("%s\n", escaped(args[i]).c_str());
        std::fflush(stdout);
        return std::atoi(args[1].c_str());
    }
    if (args.size() == 2 && args[0] == "env") {
        const char* value = std::getenv(args[1].c_str());
        std::printf("%s\n", value ? value : "<unset>");
        return 0;
    }
    if (args.size() == 2 && args[0] == "stderr") {
        std::fprintf(stderr, "%s\n", args[1].c_str());
        std::printf("out\n");
        return 0;
    }
    if (args.size() == 1 && args[0] == "wait") {
        std::printf("ready\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 3;
    }
    if (args.size() == 1 && args[0] == "self") {
        std::printf("%s\n", Tovra::Environment::executablePath().c_str());
        return 0;
    }
    std::fprintf(stderr, "unknown request\n");
    return 2;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(std::size_t(size > 0 ? size - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
        args.push_back(utf8);
    }
    return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif

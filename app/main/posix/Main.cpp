// POSIX: the C entry point of quorvex.
#include "Startup.h"

void Quorvex::reportStartFailure(const std::string& text) { std::cerr << "quorvex: " << text << std::endl; }

int main(int argc, char* argv[]) { return Quorvex::startQuorvex(argc, argv); }

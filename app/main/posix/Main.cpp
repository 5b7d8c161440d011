// POSIX: the C entry point of quorvex.
#include "Startup.h"

int main(int argc, char* argv[]) { return Quorvex::startQuorvex(argc, argv); }

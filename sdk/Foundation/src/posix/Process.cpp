// POSIX: process facts from the C library.
#include "Tovra/Process.h"

#include <unistd.h>

namespace Tovra {

long Process::id() { return long(::getpid()); }

} // namespace Tovra

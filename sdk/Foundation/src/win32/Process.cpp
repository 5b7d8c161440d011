// Win32: process facts from the kernel.
#include "Tovra/Process.h"

#include <windows.h>

namespace Tovra {

long Process::id() { return long(::GetCurrentProcessId()); }

} // namespace Tovra

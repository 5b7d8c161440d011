// Win32: process facts from the kernel.
#include "Tovra/Process.h"

#include <windows.h>

namespace Tovra::Process {

long id() { return long(::GetCurrentProcessId()); }

} // namespace Tovra::Process

// Win32: the local zone offset, daylight saving included, from the system's zone information.
#include "Tovra/DateTime.h"

#include <windows.h>

namespace Tovra::Timezone {

int tzd(const Timestamp& at)
{
    // Convert the UTC moment to local time with the system's rules and take the difference.
    const long long ticks = at.epochMicroseconds() * 10 + 116444736000000000LL;
    FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME su, sl;
    if (!FileTimeToSystemTime(&utc, &su) || !SystemTimeToTzSpecificLocalTime(nullptr, &su, &sl)) return 0;
    FILETIME lf;
    if (!SystemTimeToFileTime(&sl, &lf)) return 0;
    const long long local = (long long)(((unsigned long long)lf.dwHighDateTime << 32) | lf.dwLowDateTime);
    return int((local - ticks) / 10000000);
}

} // namespace Tovra::Timezone

// POSIX: the local zone offset from the C library's time zone database.
#include "Tovra/DateTime.h"

#include <ctime>

namespace Tovra::Timezone {

int tzd(const Timestamp& at)
{
    const std::time_t t = at.epochTime();
    std::tm local{};
    localtime_r(&t, &local);
    return int(local.tm_gmtoff);
}

} // namespace Tovra::Timezone

// POSIX: the executable's path from /proc/self/exe; Unix-style options, "/" separator.
#include "ApplicationPlatform.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace Tovra::Util::ApplicationPlatform {

std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink does not report truncation; a full buffer may hold a cut-off path.
    if (n <= 0 || std::size_t(n) >= sizeof(buffer)) throw SystemException("Cannot get application file name.", errno);
    return std::string(buffer, std::size_t(n));
}

char separator() { return '/'; }

bool unixStyleOptions() { return true; }

} // namespace Tovra::Util::ApplicationPlatform

// POSIX: machine facts from the C library.
#include "Tovra/Environment.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace Tovra::Environment {

std::string nodeName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) throw SystemException("Cannot get computer name", errno);
    return name;
}

} // namespace Tovra::Environment

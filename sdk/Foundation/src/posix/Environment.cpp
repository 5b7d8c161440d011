// POSIX: machine facts and environment variables from the C library.
#include "Tovra/Environment.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace Tovra::Environment {

std::string nodeName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) throw SystemException("Cannot get computer name", errno);
    return name;
}

std::string executablePath()
{
    // readlink does not report truncation: a result that fills the buffer may be cut off.
    for (std::size_t size = PATH_MAX; size <= 65536; size *= 2) {
        std::string buffer(size, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) throw SystemException("Cannot get application file name.", errno);
        if (std::size_t(n) < buffer.size()) return buffer.substr(0, std::size_t(n));
    }
    throw SystemException("Cannot get application file name.", ENAMETOOLONG);
}

bool has(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

std::string get(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value) throw NotFoundException(name);
    return value;
}

void unset(const std::string& name) { ::unsetenv(name.c_str()); }

std::string get(const std::string& name, const std::string& defaultValue)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : defaultValue;
}

std::string expand(const std::string& text)
{
    // The Windows rules, so that a value written for one platform reads alike on the other: a
    // reference is the shortest "%NAME%"; an unset name keeps its text, both "%" included, and
    // the scan goes on after it.
    std::string result;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        const auto open = text.find('%', pos);
        if (open == std::string::npos) break;
        const auto close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        result.append(text, pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            result.append(value);
        else
            result.append(text, open, close + 1 - open);
        pos = close + 1;
    }
    result.append(text, pos, std::string::npos);
    return result;
}

} // namespace Tovra::Environment

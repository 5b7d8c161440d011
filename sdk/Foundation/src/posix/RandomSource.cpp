// POSIX: random bytes from the kernel's getrandom.
#include "Tovra/RandomSource.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <sys/random.h>

namespace Tovra {

void RandomSource::fill(void* buffer, std::size_t length)
{
    auto* out = static_cast<unsigned char*>(buffer);
    // Requests above 256 bytes may return fewer bytes, and a signal may interrupt the call.
    while (length > 0) {
        const ssize_t n = ::getrandom(out, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SystemException("Cannot read from the system's random source", errno);
        }
        out += n;
        length -= std::size_t(n);
    }
}

} // namespace Tovra

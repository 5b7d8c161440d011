// Win32: random bytes from the system-preferred BCrypt generator.
#include "Tovra/RandomSource.h"

#include "Tovra/Exception.h"

#include <windows.h>

#include <bcrypt.h>

namespace Tovra {

void RandomSource::fill(void* buffer, std::size_t length)
{
    auto* out = static_cast<unsigned char*>(buffer);
    // BCryptGenRandom takes a 32-bit length; larger requests go in pieces.
    while (length > 0) {
        const ULONG chunk = length > 0x40000000u ? 0x40000000u : ULONG(length);
        const NTSTATUS status = ::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) throw SystemException("Cannot read from the system's random source", int(status));
        out += chunk;
        length -= chunk;
    }
}

} // namespace Tovra

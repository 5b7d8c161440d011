// Unpredictable bytes from the operating system (getrandom on Linux, BCryptGenRandom on
// Windows), for keys that a peer or an on-path observer must not guess.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class RandomSource {
public:
    // Fills the whole buffer; throws SystemException when the system source fails.
    static void fill(void* buffer, std::size_t length);
    static std::uint32_t next32();
};

} // namespace Tovra

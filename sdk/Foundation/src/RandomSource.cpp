/*
 * Builds a 32-bit value from four bytes produced by fill.
 */
#include "Tovra/RandomSource.h"

namespace Tovra {

std::uint32_t RandomSource::next32()
{
    std::uint32_t value = 0;
    fill(&value, sizeof value);
    return value;
}

} // namespace Tovra

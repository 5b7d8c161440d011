#include "IcoFile.h"

#include <cstdint>

namespace Tovra::UI {

namespace {

// The file: a header (reserved 0, type 1, count), then 16 bytes per image ending in its byte
// count and file offset, little-endian.
constexpr std::size_t HEADER = 6;
constexpr std::size_t ENTRY = 16;

std::uint32_t read16(const std::string& d, std::size_t at)
{
    return static_cast<unsigned char>(d[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8;
}

std::uint32_t read32(const std::string& d, std::size_t at)
{
    return read16(d, at) | read16(d, at + 2) << 16;
}

} // namespace

std::vector<IcoImage> icoImages(const std::string& data)
{
    std::vector<IcoImage> images;
    if (data.size() < HEADER || read16(data, 0) != 0 || read16(data, 2) != 1) return images;
    const std::size_t count = read16(data, 4);
    if (data.size() < HEADER + count * ENTRY) return images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = HEADER + i * ENTRY;
        const std::size_t size = read32(data, at + 8), offset = read32(data, at + 12);
        if (size == 0 || offset > data.size() || size > data.size() - offset) continue;
        images.push_back({data.substr(at, 12), offset, size});
    }
    return images;
}

} // namespace Tovra::UI

// Base64 with the standard alphabet and "=" padding, without line breaks (RFC 4648).
#pragma once

#include <string>
#include <string_view>

namespace Tovra {

class Base64 {
public:
    static std::string encode(std::string_view data);
    static std::string encode(const void* data, std::size_t length);
    // Throws DataException "Invalid Base64 data" for characters outside the alphabet or a
    // length that is not a multiple of four.
    static std::string decode(std::string_view text);
};

} // namespace Tovra

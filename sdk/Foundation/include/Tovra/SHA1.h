// SHA-1 from the platform's crypto library (OpenSSL on Linux, BCrypt on Windows). Used only
// where a protocol fixes it (the WebSocket accept value), never for security decisions.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace Tovra {

class SHA1 {
public:
    using Digest = std::array<unsigned char, 20>;
    // Throws SystemException when the platform's crypto library fails.
    static Digest digest(const void* data, std::size_t length);
    static Digest digest(std::string_view data) { return digest(data.data(), data.size()); }
};

} // namespace Tovra

// The process tests' child prints each argument escaped, and the tests escape what they sent the
// same way to compare: bytes outside printable ASCII and the backslash become \xHH, so a line is
// exactly one argument and every byte of it can be compared.
#pragma once

#include <cstdio>
#include <string>

namespace ProcessTestChild {

inline std::string escaped(const std::string& arg)
{
    std::string out;
    for (unsigned char c : arg) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace ProcessTestChild

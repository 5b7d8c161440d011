// Keyword comparison for channel property values. Boolean properties ("flush", "compress",
// "rotateOnOpen") are true exactly when the value is "true" in any letter case.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace Tovra {

// Whether value equals the lower-case keyword, ignoring the letter case of value.
inline bool equalsKeyword(const std::string& value, const char* keyword)
{
    if (value.size() != std::strlen(keyword)) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (std::tolower((unsigned char)value[i]) != keyword[i]) return false;
    return true;
}

inline bool isTrueFlag(const std::string& value) { return equalsKeyword(value, "true"); }

} // namespace Tovra

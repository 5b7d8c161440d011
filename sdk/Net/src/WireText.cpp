/*
 * Checks text against the character classes of HTTP message syntax before it is written, and
 * renders text for error messages with control and non-ASCII bytes escaped.
 */
#include "WireText.h"

#include <cstdio>
#include <cstring>

namespace Tovra::Net {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool isTokenChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // A zero byte is ruled out first because strchr would match the set's terminating NUL.
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

bool isToken(const std::string& text)
{
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isFieldValue(const std::string& text)
{
    for (unsigned char c : text)
        if (c != '\t' && isControl(c)) return false;
    return true;
}

bool isStartLineWord(const std::string& text)
{
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c == ' ' || isControl(c)) return false;
    return true;
}

std::string printable(const std::string& text)
{
    constexpr std::size_t shown = 64;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isControl(c) || c > 0x7f) {
            char escaped[5];
            // Five bytes hold backslash, x, two hex digits and the terminator; byte 0x0A becomes
            // \x0A.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
            out += escaped;
        } else {
            out += char(c);
        }
    }
    // The ellipsis marks cut text only: a 70-byte input shows 64 bytes then "...".
    if (text.size() > shown) out += "...";
    return out;
}

} // namespace Tovra::Net

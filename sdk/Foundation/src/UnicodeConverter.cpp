/*
 * Converts between UTF-8, UTF-16 and wide strings, decoding each code point with decodeUTF8 and
 * encoding with appendUTF8 or surrogate pairs. Malformed UTF-8 and unpaired UTF-16 surrogates
 * become U+FFFD rather than failing. Wide strings go through UTF-16 where wchar_t is at most 16
 * bits, and otherwise hold code points directly.
 */
#include "Tovra/UnicodeConverter.h"

#include <cwchar>

namespace Tovra::UnicodeConverter {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at i, advancing i; malformed sequences give U+FFFD.
char32_t decodeUTF8(const std::string& s, std::size_t& i)
{
    const unsigned char c = (unsigned char)s[i++];
    if (c < 0x80) return c;
    int extra;
    char32_t cp;
    // Lead bytes set how many continuation bytes follow; a stray continuation byte or a byte of
    // 0xF8 and up yields U+FFFD after consuming only itself.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return REPLACEMENT;
    for (int k = 0; k < extra; ++k) {
        // A missing or bad continuation byte is not consumed, so the next call starts on it.
        if (i >= s.size() || ((unsigned char)s[i] & 0xC0) != 0x80) return REPLACEMENT;
        cp = (cp << 6) | ((unsigned char)s[i++] & 0x3F);
    }
    static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
    // U+10FFFF and surrogate code points.
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return REPLACEMENT;
    return cp;
}

void appendUTF8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::u16string toUTF16(const std::string& utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = decodeUTF8(utf8, i);
        if (cp >= 0x10000) {
            // For U+1F600, 0x1F600 - 0x10000 = 0xF600, whose top ten bits 0x3D and low ten bits
            // 0x200 give D83D DE00.
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string toUTF8(const char16_t* utf16, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = utf16[i];
        // Only a high surrogate directly followed by a low one forms a pair; any other surrogate
        // becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(utf16[++i]) - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = REPLACEMENT;
        }
        appendUTF8(out, cp);
    }
    return out;
}

std::string toUTF8(const std::u16string& utf16) { return toUTF8(utf16.data(), utf16.size()); }

#if WCHAR_MAX <= 0xFFFF
std::wstring toWide(const std::string& utf8)
{
    const std::u16string u = toUTF16(utf8);
    return std::wstring(u.begin(), u.end());
}

std::string fromWide(const std::wstring& wide)
{
    const std::u16string u(wide.begin(), wide.end());
    return toUTF8(u);
}
#else
std::wstring toWide(const std::string& utf8)
{
    std::wstring out;
    for (std::size_t i = 0; i < utf8.size();) out.push_back(wchar_t(decodeUTF8(utf8, i)));
    return out;
}

std::string fromWide(const std::wstring& wide)
{
    std::string out;
    for (wchar_t c : wide) appendUTF8(out, char32_t(c) > 0x10FFFF ? REPLACEMENT : char32_t(c));
    return out;
}
#endif

} // namespace Tovra::UnicodeConverter

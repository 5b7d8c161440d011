// Small text helpers shared by the parsers of property text, option values and channel settings.
// All of them are ASCII-only and locale-independent: the texts they look at are keywords and
// white space, and UTF-8 bytes above 0x7F pass through unchanged.
#pragma once

#include <string>
#include <vector>

namespace Tovra {

// Space, TAB, LF, VT, FF or CR.
inline bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An ASCII letter or digit.
inline bool isAlnumASCII(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

inline char toLowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The text with its ASCII letters in lower case.
inline std::string toLowerASCII(std::string s)
{
    for (char& c : s) c = toLowerASCII(c);
    return s;
}

// The value of a hexadecimal digit (either case), or -1 for any other character.
inline int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text without leading and trailing white space (isSpace).
std::string trim(const std::string& s);

// The pieces of text between any of the separator characters, each trimmed; empty pieces are
// kept unless dropEmpty is set.
std::vector<std::string> split(const std::string& text, const char* separators, bool dropEmpty);

// Whether a equals b when ASCII letters are compared without regard to case.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

// host in "[" "]" when it is an IPv6 literal (contains ":") without them, as it must stand
// wherever a port may follow; any other host as it is.
std::string bracketIPv6(const std::string& host);
// host without the "[" "]" around it, as an IPv6 literal is written before a port; any other
// text as it is.
std::string unbracketIPv6(const std::string& host);

// Overwrites every byte the string holds, up to its capacity, in a way the compiler cannot leave
// out, and empties it: for secrets that must not linger in freed memory.
void wipe(std::string& secret);

} // namespace Tovra

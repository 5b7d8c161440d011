/*
 * Small string helpers: whitespace trimming, splitting on a set of separators, ASCII
 * case-insensitive comparison, adding and removing IPv6 brackets, and zeroing a secret's bytes.
 */
#include "Tovra/String.h"

namespace Tovra {

std::string trim(const std::string& s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && isSpace((unsigned char)s[begin])) ++begin;
    while (end > begin && isSpace((unsigned char)s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::vector<std::string> split(const std::string& text, const char* separators, bool dropEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        // For example, "a, b;;c" with ",;" gives "a", "b", "", "c", or "a", "b", "c" when
        // dropEmpty is set; empty text gives one empty piece, or none.
        std::string piece = trim(text.substr(start, end == std::string::npos ? end : end - start));
        if (!dropEmpty || !piece.empty()) pieces.push_back(std::move(piece));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLowerASCII(a[i]) != toLowerASCII(b[i])) return false;
    return true;
}

std::string bracketIPv6(const std::string& host)
{
    // An empty host stops at the find, before front is read; a host with a colon and no bracket,
    // such as "::1", becomes "[::1]".
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

std::string unbracketIPv6(const std::string& host)
{
    // Needs more than two characters, so "[]" comes back unchanged.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

void wipe(std::string& secret)
{
    // Bytes past the size may still hold an earlier, longer value.
    secret.resize(secret.capacity());
    // Writes through volatile so the zeroing counts as observable behaviour and is not dropped.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

} // namespace Tovra

/*
 * Converts text to integers and doubles, in a non-throwing "try" form that returns false and a
 * throwing form that raises SyntaxException. Every decimal integer goes through parseDecimal,
 * which produces an unsigned 64-bit magnitude and a sign. Each target type then checks that
 * magnitude against its own range. Hexadecimal text is accumulated separately with its own
 * overflow test, and floating-point text is handed to strtod.
 */
#include "Tovra/NumberParser.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace Tovra::NumberParser {

namespace {

// Parses the magnitude and sign; the caller checks the range.
bool parseDecimal(const std::string& s, bool allowMinus, char sep, std::uint64_t& magnitude, bool& negative)
{
    // Leading white space is skipped, but nothing skips trailing text, so "12 " fails because the
    // space is not a digit.
    std::size_t i = 0;
    while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
    negative = false;
    // When allowMinus is false a leading '-' is not consumed and then fails the digit test, so an
    // unsigned parse of "-1" returns false rather than wrapping.
    if (i < s.size() && (s[i] == '+' || (allowMinus && s[i] == '-'))) negative = s[i++] == '-';
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        // A separator is skipped only between two digits, so with sep ',' the text "1,234" gives
        // 1234, while ",1", "1," and "1,,2" are rejected.
        if (c == sep && digits && i + 1 < s.size() && std::isdigit((unsigned char)s[i + 1])) continue;
        if (!std::isdigit((unsigned char)c)) return false;
        const unsigned d = unsigned(c - '0');
        // Rejects a digit before value * 10 + d could pass 2^64 - 1, so the magnitude never wraps.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        value = value * 10 + d;
        digits = true;
    }
    magnitude = value;
    // Text with a sign but no digits, such as "+", or an empty string returns false.
    return digits;
}

template <class T>
bool signedFromMagnitude(std::uint64_t magnitude, bool negative, T& value)
{
    using U = std::make_unsigned_t<T>;
    // A negative value may reach one past max: for int the limit is 2147483647 for positive text
    // and 2147483648 for negative text.
    const std::uint64_t limit = negative ? std::uint64_t(U(std::numeric_limits<T>::max()) + 1u)
                                         : std::uint64_t(std::numeric_limits<T>::max());
    if (magnitude > limit) return false;
    // The magnitude is negated as -(m - 1) - 1 so that m = 2^63 becomes INT64_MIN without ever
    // forming +2^63 as a signed value.
    value = negative ? T(-std::int64_t(magnitude - 1) - 1) : T(magnitude);
    return true;
}

void throwUnless(bool ok, const char* msg, const std::string& s)
{
    if (!ok) throw SyntaxException(msg, s);
}

} // namespace

bool hasHexPrefix(const std::string& s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

bool tryParse(const std::string& s, int& value, char sep)
{
    std::uint64_t m;
    bool neg;
    return parseDecimal(s, true, sep, m, neg) && signedFromMagnitude(m, neg, value);
}

bool tryParse64(const std::string& s, std::int64_t& value, char sep)
{
    std::uint64_t m;
    bool neg;
    return parseDecimal(s, true, sep, m, neg) && signedFromMagnitude(m, neg, value);
}

bool tryParseUnsigned(const std::string& s, unsigned& value, char sep)
{
    std::uint64_t m;
    bool neg;
    if (!parseDecimal(s, false, sep, m, neg) || m > std::numeric_limits<unsigned>::max()) return false;
    value = unsigned(m);
    return true;
}

bool tryParseUnsigned64(const std::string& s, std::uint64_t& value, char sep)
{
    bool neg;
    return parseDecimal(s, false, sep, value, neg);
}

bool tryParseHex64(const std::string& s, std::uint64_t& value)
{
    // The "0x" prefix is optional, so "ff" and "0xff" both give 255. An empty string or a bare
    // "0x" reaches the end at once and fails.
    std::size_t i = hasHexPrefix(s) ? 2 : 0;
    if (i == s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const int digit = hexDigitValue((unsigned char)s[i]);
        if (digit < 0) return false;
        // If the top four bits are already set, another shift by four would lose them, so at most
        // 16 significant hex digits are accepted.
        if (v >> 60) return false;
        v = v * 16 + unsigned(digit);
    }
    value = v;
    return true;
}

bool tryParseHex(const std::string& s, unsigned& value)
{
    std::uint64_t v;
    if (!tryParseHex64(s, v) || v > std::numeric_limits<unsigned>::max()) return false;
    value = unsigned(v);
    return true;
}

bool tryParseFloat(const std::string& s, double& value)
{
    if (s.empty()) return false;
    const char* begin = s.c_str();
    char* end = nullptr;
    // errno is cleared first, so an ERANGE left over from an earlier call is not mistaken for this
    // call's overflow.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Fails when nothing was converted, when characters are left after the number, or when strtod
    // reports the value out of range. The accepted syntax and decimal point are those of strtod in
    // the current C locale.
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    value = v;
    return true;
}

int parse(const std::string& s, char sep)
{
    int v = 0;
    throwUnless(tryParse(s, v, sep), "Not a valid integer", s);
    return v;
}

unsigned parseUnsigned(const std::string& s, char sep)
{
    unsigned v = 0;
    throwUnless(tryParseUnsigned(s, v, sep), "Not a valid unsigned integer", s);
    return v;
}

std::int64_t parse64(const std::string& s, char sep)
{
    std::int64_t v = 0;
    throwUnless(tryParse64(s, v, sep), "Not a valid integer", s);
    return v;
}

std::uint64_t parseUnsigned64(const std::string& s, char sep)
{
    std::uint64_t v = 0;
    throwUnless(tryParseUnsigned64(s, v, sep), "Not a valid unsigned integer", s);
    return v;
}

unsigned parseHex(const std::string& s)
{
    unsigned v = 0;
    throwUnless(tryParseHex(s, v), "Not a valid hexadecimal integer", s);
    return v;
}

std::uint64_t parseHex64(const std::string& s)
{
    std::uint64_t v = 0;
    throwUnless(tryParseHex64(s, v), "Not a valid hexadecimal integer", s);
    return v;
}

double parseFloat(const std::string& s)
{
    double v = 0;
    throwUnless(tryParseFloat(s, v), "Not a valid floating-point number", s);
    return v;
}

} // namespace Tovra::NumberParser

/*
 * Checks what the user typed and shortens long names for display. Ports and addresses are parsed
 * strictly, and shortening counts characters rather than bytes.
 */
#include "InputRules.h"

#include "Tovra/NumberParser.h"

#include <vector>

namespace Quorvex {

bool parsePortNumber(const std::string& text, std::uint16_t& port)
{
    unsigned value = 0;
    // Zero and anything above 65535 are refused before the narrowing cast. For example, "8080"
    // stores 8080, while "0" returns false and leaves port unchanged.
    if (!Tovra::NumberParser::tryParseUnsigned(text, value) || value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool parseAddress(const std::string& text, Tovra::Net::IPAddress& address)
{
    // Text made only of white space, line breaks included, counts as blank.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    return Tovra::Net::IPAddress::tryParse(text, address);
}

} // namespace Quorvex

namespace Quorvex {

namespace {

// Byte offsets where a character starts (continuation bytes of UTF-8 are skipped).
std::vector<std::size_t> characterStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

} // namespace

std::string shortenMiddle(const std::string& text, std::size_t maxChars)
{
    const auto starts = characterStarts(text);
    // Text that fits, and any limit under five, comes back unchanged.
    if (starts.size() <= maxChars || maxChars < 5) return text;
    const std::size_t keep = maxChars - 3;
    // Example: 20 characters with maxChars 10 keep 7, the first 3 and the last 4, around the three
    // dots.
    const std::size_t head = keep / 2;
    const std::size_t tail = keep - head;
    return text.substr(0, starts[head]) + "..." + text.substr(starts[starts.size() - tail]);
}

} // namespace Quorvex

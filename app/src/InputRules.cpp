#include "InputRules.h"

#include "Tovra/NumberParser.h"

namespace Quorvex {

bool parsePortNumber(const std::string& text, std::uint16_t& port)
{
    unsigned value = 0;
    if (!Tovra::NumberParser::tryParseUnsigned(text, value) || value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool parseAddress(const std::string& text, Tovra::Net::IPAddress& address)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    return Tovra::Net::IPAddress::tryParse(text, address);
}

} // namespace Quorvex

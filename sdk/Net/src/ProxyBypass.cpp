#include "Tovra/ProxyBypass.h"

#include "Tovra/IPAddress.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

#include <optional>

namespace Tovra::Net {

namespace {

// An address written out: the classic conversion would also read a bare number as one.
std::optional<IPAddress> addressIn(const std::string& text)
{
    IPAddress address;
    if (text.find_first_of(".:") == std::string::npos || !IPAddress::tryParse(text, address)) return std::nullopt;
    return address;
}

struct Entry {
    std::string pattern;             // lower case, without brackets and port
    std::optional<std::uint16_t> port;
};

std::optional<std::uint16_t> portNumber(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value < 1 || value > 65535) return std::nullopt;
    return std::uint16_t(value);
}

// Splits "[v6]:port", "name:port" and "a.b.c.d/8:port"; an IPv6 address without brackets has
// more than one colon and no port. nullopt for a port that is no number.
std::optional<Entry> parseEntry(const std::string& text)
{
    Entry entry;
    std::string rest = toLowerASCII(text);
    if (rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        const std::string after = rest.substr(close + 1);
        entry.pattern = rest.substr(1, close - 1) + (after.size() > 0 && after[0] == '/' ? after.substr(0, after.find(':')) : "");
        const auto colon = after.find(':');
        if (colon != std::string::npos && !(entry.port = portNumber(after.substr(colon + 1)))) return std::nullopt;
        return entry;
    }
    const auto colon = rest.find(':');
    if (colon != std::string::npos && rest.find(':', colon + 1) == std::string::npos) {
        if (!(entry.port = portNumber(rest.substr(colon + 1)))) return std::nullopt;
        rest.erase(colon);
    }
    entry.pattern = rest;
    return entry;
}

// "*" stands for any run of characters; everything else for itself.
bool globMatches(const char* pattern, const char* text)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool inRange(const IPAddress& address, const std::string& range)
{
    const auto slash = range.find('/');
    const std::optional<IPAddress> network = addressIn(range.substr(0, slash));
    if (!network || network->family() != address.family()) return false;
    const std::string bits = range.substr(slash + 1);
    const auto number = portNumber(bits); // a positive number of at most five digits
    const int prefix = bits == "0" ? 0 : number ? int(*number) : -1;
    if (prefix < 0 || prefix > network->length() * 8) return false;
    const auto* a = static_cast<const unsigned char*>(address.addr());
    const auto* n = static_cast<const unsigned char*>(network->addr());
    for (int bit = 0; bit < prefix; ++bit) {
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
        if ((a[bit / 8] & mask) != (n[bit / 8] & mask)) return false;
    }
    return true;
}

bool entryMatches(const std::string& pattern, const std::string& host, const std::optional<IPAddress>& address)
{
    if (pattern == "*") return true;
    if (pattern == "<local>") return !address && host.find('.') == std::string::npos;
    if (pattern[0] == '<') return false; // "<-loopback>" and the like remove nothing here
    if (pattern.find('/') != std::string::npos) return address && inRange(*address, pattern);
    if (const auto entryAddress = addressIn(pattern)) return address && *address == *entryAddress;
    if (pattern[0] == '.') return host == pattern.substr(1) || (host.size() > pattern.size() && host.ends_with(pattern));
    return globMatches(pattern.c_str(), host.c_str());
}

} // namespace

bool bypassesProxy(const std::string& list, const std::string& hostText, std::uint16_t port)
{
    std::string host = toLowerASCII(unbracketIPv6(trim(hostText)));
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return false;
    const std::optional<IPAddress> address = addressIn(host);
    for (const std::string& text : split(list, ";, \t\r\n", true)) {
        const std::optional<Entry> entry = parseEntry(text);
        if (!entry || entry->pattern.empty() || (entry->port && *entry->port != port)) continue;
        if (entryMatches(entry->pattern, host, address)) return true;
    }
    return false;
}

std::string bypassListFromNoProxy(const std::string& noProxy)
{
    std::string list;
    for (std::string entry : split(noProxy, ", \t", true)) {
        const std::optional<Entry> parsed = parseEntry(entry);
        const bool name = parsed && !parsed->pattern.empty() && parsed->pattern != "*" && parsed->pattern[0] != '.' &&
                          parsed->pattern.find('/') == std::string::npos && !addressIn(parsed->pattern);
        list += (list.empty() ? "" : ";") + (name ? "." + entry : entry);
    }
    return list;
}

} // namespace Tovra::Net

// Host name matching after RFC 6125, section 6 (DNS names, the common name only as a fallback)
// and RFC 2818, section 3.1 (an IP address must appear as an iPAddress entry). Every rule leans
// towards "no match": a certificate that fails here is offered to the certificate handler, which
// may still let it pass, while a false match would hand the connection to whoever holds the
// certificate. Nothing is ever resolved, so the answer depends on the certificate and the name
// alone, not on what a DNS server says today.
#include "HostNameMatch.h"

#include "Tovra/IPAddress.h"

#include <cstring>
#include <string_view>

namespace Tovra::Net {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only ASCII letters fold: a locale could fold other bytes, and names are compared as bytes.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view withoutTrailingDot(std::string_view name)
{
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

// Splits at the first dot: the leftmost label and the rest (without the dot).
std::pair<std::string_view, std::string_view> splitFirstLabel(std::string_view name)
{
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) return {name, std::string_view()};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// No empty label anywhere ("a..b", ".a", or a second trailing dot after the first was dropped).
bool labelsNonEmpty(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.back() == '.') return false;
    return name.find("..") == std::string_view::npos;
}

bool isAsciiDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Four parts of decimal digits: the usual way to write an IPv4 address. The resolver also takes
// "127.1" or "0x7f.0.0.1"; those are not handled as addresses here (see matchHostName).
bool isDottedQuad(std::string_view s)
{
    for (int parts = 1;; ++parts) {
        const auto dot = s.find('.');
        if (!isAsciiDigits(s.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return parts == 4;
        s.remove_prefix(dot + 1);
    }
}

bool lastLabelNumeric(std::string_view name)
{
    const auto dot = name.rfind('.');
    return isAsciiDigits(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

// A DNS pattern: either a plain name, or "*." followed by at least two labels. The wildcard
// stands for exactly one non-empty label and never for an IDNA A-label: "xn--" labels encode
// Unicode names, and a wildcard that covered them would cover names the certificate's owner
// never saw, including look-alikes of its own names (RFC 6125, section 6.4.3, advises against
// it). A "*" anywhere else, or a partial-label wildcard such as "f*" or "*oo", makes the whole
// pattern match nothing: CAs no longer issue them, and each client reads them differently.
bool matchPattern(std::string_view host, std::string_view pattern)
{
    pattern = withoutTrailingDot(pattern);
    if (!labelsNonEmpty(pattern)) return false;
    const auto [first, rest] = splitFirstLabel(pattern);
    if (first == "*") {
        if (rest.find('*') != std::string_view::npos || rest.find('.') == std::string_view::npos) return false;
        const auto [hostFirst, hostRest] = splitFirstLabel(host);
        if (hostRest.empty()) return false;
        if (hostFirst.size() >= 4 && equalIgnoringAsciiCase(hostFirst.substr(0, 4), "xn--")) return false;
        return equalIgnoringAsciiCase(hostRest, rest);
    }
    if (pattern.find('*') != std::string_view::npos) return false;
    return equalIgnoringAsciiCase(host, pattern);
}

bool matchIPAddress(const IPAddress& address, const std::vector<std::string>& entries)
{
    for (const auto& entry : entries) {
        if (entry.size() == std::size_t(address.length()) &&
            std::memcmp(entry.data(), address.addr(), entry.size()) == 0)
            return true;
    }
    return false;
}

bool matchDnsName(std::string_view host, const CertificateNames& names)
{
    host = withoutTrailingDot(host);
    // A host name is never a pattern, so a "*" in it must not meet its twin in a certificate.
    if (!labelsNonEmpty(host) || host.find('*') != std::string_view::npos) return false;
    if (names.dnsNames.empty()) return !names.commonName.empty() && matchPattern(host, names.commonName);
    for (const auto& name : names.dnsNames)
        if (matchPattern(host, name)) return true;
    return false;
}

} // namespace

bool matchHostName(const std::string& host, const CertificateNames& names)
{
    std::string_view text(host);
    const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    if (bracketed) text = text.substr(1, text.size() - 2);
    IPAddress address;
    if (bracketed || text.find(':') != std::string_view::npos) {
        // Only an IPv6 address has a colon; whatever fails to parse names nothing.
        if (!IPAddress::tryParse(std::string(text), address) || address.family() != IPAddress::IPv6) return false;
        return matchIPAddress(address, names.ipAddresses);
    }
    if (isDottedQuad(text)) {
        // The resolver's reading of the digits ("010" is octal to it) is the address the
        // connection goes to, so it is also the one the certificate must hold.
        if (!IPAddress::tryParse(std::string(text), address)) return false;
        return matchIPAddress(address, names.ipAddresses);
    }
    // A name whose last label is all digits is no DNS name (no top-level domain is numeric) but a
    // short form of an address that the resolver would still connect to: it matches nothing
    // rather than a DNS entry that happens to read the same.
    if (lastLabelNumeric(withoutTrailingDot(text))) return false;
    return matchDnsName(text, names);
}

} // namespace Tovra::Net

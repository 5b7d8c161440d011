/*
 * Parses, formats and compares IPv4 and IPv6 addresses. Each IPAddress holds a reference-counted
 * IPAddressImpl with 4 or 16 bytes in network order, plus a scope that only IPv6 addresses keep.
 * tryParse trims the text, maps empty text and the two wildcard spellings to zeroed addresses, and
 * otherwise tries inet_addr, then getaddrinfo. toString gives the dotted form for IPv4. For IPv6
 * it gives the mapped, compatible or compressed hex form, followed by "%scope" when the scope is
 * not 0.
 */
#include "Tovra/IPAddress.h"

#include "SocketSystem.h"

#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Net {

// The raw bytes (network order) and scope of one address; never changed after construction,
// so copies of an IPAddress can share it between threads.
class IPAddressImpl : public RefCountedObject {
public:
    IPAddressImpl(const void* bytes, int length, std::uint32_t scope) : _length(length), _scope(scope)
    {
        // length is 4 or 16 here: every shown constructor passes or checks one of those values.
        std::memcpy(_bytes, bytes, std::size_t(length));
    }

    int length() const { return _length; }
    std::uint32_t scope() const { return _scope; }
    const unsigned char* bytes() const { return _bytes; }

private:
    unsigned char _bytes[16] = {};
    int _length;
    std::uint32_t _scope;
};

namespace {

const unsigned char ZEROS[16] = {};

bool allZero(const unsigned char* bytes, int length) { return std::memcmp(bytes, ZEROS, std::size_t(length)) == 0; }

std::string dotted(const unsigned char* b)
{
    return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' + std::to_string(b[3]);
}

// Eight groups in lower-case hex without leading zeros; the first run of two or more zero
// groups becomes "::".
std::string hexGroups(const unsigned char* b)
{
    unsigned groups[8];
    // Groups are big-endian pairs: bytes 0x20 0x01 give the group 0x2001.
    for (int i = 0; i < 8; ++i) groups[i] = unsigned(b[2 * i]) << 8 | b[2 * i + 1];
    int runStart = -1;
    int runLength = 0;
    // Example: 2001:db8:0:0:1:0:0:1 gives runStart 2 and runLength 2, and the text
    // "2001:db8::1:0:0:1".
    for (int i = 0; i < 8 && runStart < 0; ++i) {
        int n = 0;
        while (i + n < 8 && groups[i + n] == 0) ++n;
        if (n >= 2) {
            runStart = i;
            runLength = n;
        }
    }
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            out += "::";
            // Skips the rest of the run. Because out then ends in ':', the separator check below
            // adds no further colon.
            i += runLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (groups[i] >> shift) & 0xF;
            // Leading zero digits are dropped, but the last digit always prints, so a zero group
            // becomes "0".
            if (digit || started || shift == 0) {
                out += HEX[digit];
                started = true;
            }
        }
    }
    return out;
}

std::string formatIPv6(const unsigned char* b, std::uint32_t scope)
{
    static const unsigned char MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::string out;
    // The order matters. Mapped addresses are checked first, then the all-zero address, then the
    // IPv4-compatible form. That last test excludes ::1, so the loopback reaches hexGroups and
    // prints as "::1".
    if (std::memcmp(b, MAPPED_PREFIX, 12) == 0)
        out = "::ffff:" + dotted(b + 12);
    else if (allZero(b, 16))
        out = "::"; // written as the dotted IPv4-compatible form it would not parse back
    else if (allZero(b, 12) && std::memcmp(b, LOOPBACK, 16) != 0)
        out = "::" + dotted(b + 12);
    else
        out = hexGroups(b);
    // Example: fe80::1 with scope 3 gives "fe80::1%3".
    if (scope != 0) out += '%' + std::to_string(scope);
    return out;
}

bool parseIPv4(const std::string& text, IPAddress& result)
{
    // inet_addr returns the address in network byte order, so the bytes of raw are stored as they
    // are.
    const auto raw = static_cast<std::uint32_t>(::inet_addr(text.c_str()));
    // All ones is also inet_addr's failure value: only the written-out broadcast address means it.
    if (raw == static_cast<std::uint32_t>(INADDR_NONE) && text != "255.255.255.255") return false;
    if (raw == 0) return false;
    result = IPAddress(&raw, 4);
    return true;
}

bool parseIPv6(const std::string& text, IPAddress& result)
{
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    // AI_NUMERICHOST stops getaddrinfo from doing any name lookup, so only literal IPv6 text
    // succeeds.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* info = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &info) != 0 || !info) return false;
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
    unsigned char bytes[16];
    std::memcpy(bytes, &sa->sin6_addr, 16);
    // The scope comes from a "%" suffix in the text and is 0 without one.
    std::uint32_t scope = sa->sin6_scope_id;
    ::freeaddrinfo(info);
    // The all-zero address is refused here because tryParse handles "::" itself.
    if (allZero(bytes, 16)) return false;
    result = IPAddress(bytes, 16, scope);
    return true;
}

} // namespace

IPAddress::IPAddress(const IPAddress& other) = default;
IPAddress::IPAddress(IPAddress&& other) noexcept = default;
IPAddress& IPAddress::operator=(const IPAddress& other) = default;
IPAddress& IPAddress::operator=(IPAddress&& other) noexcept = default;
IPAddress::~IPAddress() = default;

// The default is the IPv4 wildcard 0.0.0.0.
IPAddress::IPAddress() : IPAddress(Family::IPv4) {}

IPAddress::IPAddress(Family family)
{
    if (family == IPv4)
        _pImpl = new IPAddressImpl(ZEROS, 4, 0);
    else if (family == IPv6)
        _pImpl = new IPAddressImpl(ZEROS, 16, 0);
    else
        throw InvalidArgumentException("Invalid or unsupported address family passed to IPAddress()");
}

IPAddress::IPAddress(const std::string& text)
{
    if (!tryParse(text, *this)) throw InvalidAddressException(text);
}

IPAddress::IPAddress(const void* addr, int length) : IPAddress(addr, length, 0) {}

IPAddress::IPAddress(const void* addr, int length, std::uint32_t scope)
{
    if (length != 4 && length != 16) throw InvalidArgumentException("Invalid address length passed to IPAddress()");
    // IPv4 addresses always get scope 0, whatever value is passed.
    _pImpl = new IPAddressImpl(addr, length, length == 4 ? 0 : scope);
}

bool IPAddress::tryParse(const std::string& text, IPAddress& result)
{
    // The resolver functions need the socket library on Windows.
    initializeNetwork();
    const std::string trimmed = trim(text);
    // Blank or all-space text yields the IPv4 wildcard rather than an error.
    if (trimmed.empty() || trimmed == "0.0.0.0") {
        result = IPAddress(IPv4);
        return true;
    }
    if (parseIPv4(trimmed, result)) return true;
    if (trimmed == "::") {
        result = IPAddress(IPv6);
        return true;
    }
    return parseIPv6(trimmed, result);
}

const IPAddressImpl& IPAddress::impl() const
{
    // Throws instead of dereferencing when no implementation object is held.
    if (!_pImpl) throw NullPointerException("IPaddress implementation pointer is NULL.");
    return *_pImpl;
}

IPAddress::Family IPAddress::family() const { return impl().length() == 4 ? IPv4 : IPv6; }

bool IPAddress::isWildcard() const { return allZero(impl().bytes(), impl().length()); }

bool IPAddress::isLoopback() const
{
    const unsigned char* b = impl().bytes();
    if (impl().length() == 4) return b[0] == 127;
    return allZero(b, 15) && b[15] == 1;
}

std::uint32_t IPAddress::scope() const { return impl().scope(); }

int IPAddress::length() const { return impl().length(); }

const void* IPAddress::addr() const { return impl().bytes(); }

std::string IPAddress::toString() const
{
    return impl().length() == 4 ? dotted(impl().bytes()) : formatIPv6(impl().bytes(), impl().scope());
}

bool IPAddress::operator==(const IPAddress& other) const
{
    const IPAddressImpl& a = impl();
    const IPAddressImpl& b = other.impl();
    // The scope takes part in the comparison, so fe80::1%1 and fe80::1%2 are not equal.
    return a.length() == b.length() && a.scope() == b.scope() &&
           std::memcmp(a.bytes(), b.bytes(), std::size_t(a.length())) == 0;
}

bool IPAddress::operator<(const IPAddress& other) const
{
    const IPAddressImpl& a = impl();
    const IPAddressImpl& b = other.impl();
    // Puts every IPv4 address before every IPv6 one, then orders by scope, then bytewise. Since
    // the bytes are in network order, the bytewise step is numeric order.
    if (a.length() != b.length()) return a.length() < b.length();
    if (a.scope() != b.scope()) return a.scope() < b.scope();
    return std::memcmp(a.bytes(), b.bytes(), std::size_t(a.length())) < 0;
}

} // namespace Tovra::Net

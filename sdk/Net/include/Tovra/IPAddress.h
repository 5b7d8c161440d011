// An IPv4 or IPv6 address as a value: copies share one immutable implementation.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"

#include <cstdint>
#include <string>

namespace Tovra::Net {

class IPAddressImpl;

class IPAddress {
public:
    enum Family { IPv4, IPv6 };

    // The IPv4 wildcard 0.0.0.0.
    IPAddress();
    // The wildcard of the family; another value throws InvalidArgumentException.
    explicit IPAddress(Family family);
    // Parses the text (see tryParse); throws InvalidAddressException with the text.
    explicit IPAddress(const std::string& text);
    // Raw bytes in network order: 4 gives IPv4, 16 gives IPv6; other lengths throw
    // InvalidArgumentException "Invalid address length passed to IPAddress()".
    IPAddress(const void* addr, int length);
    IPAddress(const void* addr, int length, std::uint32_t scope);

    // Trimmed text: empty or "0.0.0.0" is the IPv4 wildcard, then the platform's classic
    // dotted conversion ("255.255.255.255" only written out), "::", then numeric IPv6 with
    // an optional "%scope". The all-zero IPv6 address is only accepted as "::".
    // Out of line: the implementation class is private to the .cpp file. A moved-from
    // object has no implementation; any use but assignment throws NullPointerException.
    IPAddress(const IPAddress& other);
    IPAddress(IPAddress&& other) noexcept;
    IPAddress& operator=(const IPAddress& other);
    IPAddress& operator=(IPAddress&& other) noexcept;
    ~IPAddress();

    static bool tryParse(const std::string& text, IPAddress& result);

    Family family() const;
    bool isWildcard() const;
    bool isLoopback() const;
    std::uint32_t scope() const;
    int length() const;          // 4 or 16
    const void* addr() const;    // raw bytes, network order
    // IPv4 dotted. IPv6 in lower-case hex groups with the first run of two or more zero
    // groups as "::", IPv4-mapped and IPv4-compatible addresses with the dotted IPv4 part
    // ("::" itself for the all-zero address), and "%scope" when the scope is not zero.
    std::string toString() const;

    // Equal: same length, scope and bytes. Order: IPv4 before IPv6, then scope, then bytes.
    bool operator==(const IPAddress& other) const;
    bool operator!=(const IPAddress& other) const { return !(*this == other); }
    bool operator<(const IPAddress& other) const;

private:
    const IPAddressImpl& impl() const; // NullPointerException "IPaddress implementation pointer is NULL."
    AutoPtr<IPAddressImpl> _pImpl;
};

} // namespace Tovra::Net

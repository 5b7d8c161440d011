// An IP address and a port as a value: copies share one immutable implementation.
#pragma once

#include "Tovra/IPAddress.h"
#include "Tovra/SocketDefs.h"

#include <cstdint>
#include <string>

namespace Tovra::Net {

class SocketAddressImpl;

class SocketAddress {
public:
    // IPv4 wildcard, port 0.
    SocketAddress();
    SocketAddress(const IPAddress& host, std::uint16_t port);
    // A numeric address is used as it is; a name is resolved with DNS::hostByName and its
    // lowest address taken (IPv4 before IPv6). HostNotFoundException "No address found for
    // host" when the name has none.
    SocketAddress(const std::string& host, std::uint16_t port);
    // A raw sockaddr_in or sockaddr_in6 with its structure length; anything else throws
    // InvalidArgumentException "Invalid address length or family passed to SocketAddress()".
    SocketAddress(const struct sockaddr* addr, int length);

    // Out of line: the implementation class is private to the .cpp file. A moved-from
    // object has no implementation; any use but assignment throws NullPointerException.
    SocketAddress(const SocketAddress& other);
    SocketAddress(SocketAddress&& other) noexcept;
    SocketAddress& operator=(const SocketAddress& other);
    SocketAddress& operator=(SocketAddress&& other) noexcept;
    ~SocketAddress();

    IPAddress host() const;
    std::uint16_t port() const; // host order
    IPAddress::Family family() const;
    int length() const;                    // structure length
    const struct sockaddr* addr() const;   // the raw structure
    // "a.b.c.d:port" or "[v6]:port".
    std::string toString() const;

    bool operator==(const SocketAddress& other) const;
    bool operator!=(const SocketAddress& other) const { return !(*this == other); }
    bool operator<(const SocketAddress& other) const;

private:
    const SocketAddressImpl& impl() const; // NullPointerException "Pointer to SocketAddress implementation is NULL."
    AutoPtr<SocketAddressImpl> _pImpl;
};

} // namespace Tovra::Net

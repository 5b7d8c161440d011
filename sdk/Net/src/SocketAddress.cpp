#include "Tovra/SocketAddress.h"

#include "SocketSystem.h"

#include "Tovra/DNS.h"
#include "Tovra/NetException.h"

#include <cstring>

namespace Tovra::Net {

// One native socket address structure; never changed after construction.
class SocketAddressImpl : public RefCountedObject {
public:
    explicit SocketAddressImpl(const sockaddr_in& sa) : _length(sizeof sa) { std::memcpy(&_storage, &sa, sizeof sa); }
    explicit SocketAddressImpl(const sockaddr_in6& sa) : _length(sizeof sa) { std::memcpy(&_storage, &sa, sizeof sa); }

    bool isIPv4() const { return _storage.ss_family == AF_INET; }
    const sockaddr_in& v4() const { return *reinterpret_cast<const sockaddr_in*>(&_storage); }
    const sockaddr_in6& v6() const { return *reinterpret_cast<const sockaddr_in6*>(&_storage); }
    const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&_storage); }
    int length() const { return _length; }

    IPAddress host() const
    {
        if (isIPv4()) return IPAddress(&v4().sin_addr, 4);
        return IPAddress(&v6().sin6_addr, 16, v6().sin6_scope_id);
    }
    std::uint16_t port() const { return ntohs(isIPv4() ? v4().sin_port : v6().sin6_port); }

private:
    sockaddr_storage _storage{};
    int _length;
};

namespace {

SocketAddressImpl* makeImpl(const IPAddress& host, std::uint16_t port)
{
    if (host.family() == IPAddress::IPv4) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        std::memcpy(&sa.sin_addr, host.addr(), 4);
        return new SocketAddressImpl(sa);
    }
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    std::memcpy(&sa.sin6_addr, host.addr(), 16);
    sa.sin6_scope_id = host.scope();
    return new SocketAddressImpl(sa);
}

IPAddress resolveHost(const std::string& host)
{
    IPAddress ip;
    if (IPAddress::tryParse(host, ip)) return ip;
    HostEntry entry = DNS::hostByName(host);
    // The list is sorted, so this prefers the lowest IPv4 address over any IPv6 one.
    if (entry.addresses.empty()) throw HostNotFoundException("No address found for host", host);
    return entry.addresses.front();
}

} // namespace

SocketAddress::SocketAddress(const SocketAddress& other) = default;
SocketAddress::SocketAddress(SocketAddress&& other) noexcept = default;
SocketAddress& SocketAddress::operator=(const SocketAddress& other) = default;
SocketAddress& SocketAddress::operator=(SocketAddress&& other) noexcept = default;
SocketAddress::~SocketAddress() = default;

SocketAddress::SocketAddress() : SocketAddress(IPAddress(), 0) {}

SocketAddress::SocketAddress(const IPAddress& host, std::uint16_t port) : _pImpl(makeImpl(host, port)) {}

SocketAddress::SocketAddress(const std::string& host, std::uint16_t port) : SocketAddress(resolveHost(host), port) {}

SocketAddress::SocketAddress(const struct sockaddr* addr, int length)
{
    if (addr && length == int(sizeof(sockaddr_in)) && addr->sa_family == AF_INET)
        _pImpl = new SocketAddressImpl(*reinterpret_cast<const sockaddr_in*>(addr));
    else if (addr && length == int(sizeof(sockaddr_in6)) && addr->sa_family == AF_INET6)
        _pImpl = new SocketAddressImpl(*reinterpret_cast<const sockaddr_in6*>(addr));
    else
        throw InvalidArgumentException("Invalid address length or family passed to SocketAddress()");
}

const SocketAddressImpl& SocketAddress::impl() const
{
    if (!_pImpl) throw NullPointerException("Pointer to SocketAddress implementation is NULL.");
    return *_pImpl;
}

IPAddress SocketAddress::host() const { return impl().host(); }

std::uint16_t SocketAddress::port() const { return impl().port(); }

IPAddress::Family SocketAddress::family() const { return impl().isIPv4() ? IPAddress::IPv4 : IPAddress::IPv6; }

int SocketAddress::length() const { return impl().length(); }

const struct sockaddr* SocketAddress::addr() const { return impl().addr(); }

std::string SocketAddress::toString() const
{
    const std::string port = std::to_string(impl().port());
    if (impl().isIPv4()) return host().toString() + ':' + port;
    return '[' + host().toString() + "]:" + port;
}

bool SocketAddress::operator==(const SocketAddress& other) const
{
    return host() == other.host() && port() == other.port();
}

bool SocketAddress::operator<(const SocketAddress& other) const
{
    if (host() != other.host()) return host() < other.host();
    return port() < other.port();
}

} // namespace Tovra::Net

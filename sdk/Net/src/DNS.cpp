/*
 * Resolves a host name with the system's getaddrinfo into a HostEntry and turns resolver failure
 * codes into the library's exceptions. hostByName maps the caller's hint bits to addrinfo flags.
 * It walks the returned list, keeping the canonical name and each IPv4 or IPv6 address, and frees
 * the list on every exit.
 */
#include "Tovra/DNS.h"

#include "SocketSystem.h"

#include "Tovra/NetException.h"

#include <algorithm>
#include <memory>

namespace Tovra::Net {

namespace {

// Never returns. An unknown name becomes HostNotFoundException, temporary and permanent failures
// get their own messages, and any other code is reported with its number as text.
[[noreturn]] void throwResolverError(int rc, const std::string& name)
{
    // EAI_NODATA is EAI_NONAME on Windows, hence no switch.
    if (rc == EAI_NONAME
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
        || rc == EAI_NODATA
#endif
    )
        throw HostNotFoundException(name, rc);
    if (rc == EAI_AGAIN) throw DNSException("Temporary DNS error while resolving", name, rc);
    if (rc == EAI_FAIL) throw DNSException("Non recoverable DNS error while resolving", name, rc);
    throw DNSException("EAI", std::to_string(rc), rc);
}

// Only these two hint bits are translated and any other bits are ignored, so hints of 0 gives
// flags 0.
int toAddrInfoFlags(unsigned hints)
{
    int flags = 0;
    if (hints & DNS::DNS_HINT_AI_CANONNAME) flags |= AI_CANONNAME;
    if (hints & DNS::DNS_HINT_AI_ADDRCONFIG) flags |= AI_ADDRCONFIG;
    return flags;
}

} // namespace

HostEntry DNS::hostByName(const std::string& name, unsigned hints)
{
    initializeNetwork();
    addrinfo request{};
    request.ai_family = AF_UNSPEC;
    request.ai_flags = toAddrInfoFlags(hints);
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &request, &raw);
    if (rc != 0) throwResolverError(rc, name);
    // From here on the list is freed however the function is left, including when adding an
    // address throws.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(raw, [](addrinfo* p) { ::freeaddrinfo(p); });

    HostEntry entry;
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        // When several entries carry a canonical name, the last one wins.
        if (ai->ai_canonname) entry.name = ai->ai_canonname;
        if (ai->ai_family == AF_INET) {
            entry.addresses.emplace_back(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6) {
            const auto* sa = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            entry.addresses.emplace_back(&sa->sin6_addr, 16, sa->sin6_scope_id);
        }
    }
    // One entry per socket type comes back for each address; callers want each address once,
    // IPv4 first.
    std::sort(entry.addresses.begin(), entry.addresses.end());
    entry.addresses.erase(std::unique(entry.addresses.begin(), entry.addresses.end()), entry.addresses.end());
    return entry;
}

} // namespace Tovra::Net

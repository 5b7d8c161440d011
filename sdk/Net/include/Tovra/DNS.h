// Host name resolution through the system resolver.
#pragma once

#include "Tovra/IPAddress.h"

#include <string>
#include <vector>

namespace Tovra::Net {

struct HostEntry {
    std::string name;                  // the canonical name (the last one reported wins)
    std::vector<std::string> aliases;  // empty for lookups by name
    std::vector<IPAddress> addresses;  // sorted ascending (IPv4 first), no duplicates
};

class DNS {
public:
    enum HintFlags { DNS_HINT_AI_CANONNAME = 1, DNS_HINT_AI_ADDRCONFIG = 2 };

    // Any family, no service. Failures: HostNotFoundException (host not found, no data),
    // DNSException "Temporary DNS error while resolving" / "Non recoverable DNS error while
    // resolving" (with the name), or "EAI" and the code for any other result.
    static HostEntry hostByName(const std::string& name,
                                unsigned hints = DNS_HINT_AI_CANONNAME | DNS_HINT_AI_ADDRCONFIG);
};

} // namespace Tovra::Net

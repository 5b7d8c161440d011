// What the system decides about proxies for one URL, as a browser would: the ordered route of
// proxies and/or the direct connection, where the decision came from, and why
// auto-configuration could not be used when it could not.
//
// Windows asks WinHTTP (the user's Internet settings, the auto-configuration script by URL or
// found by auto-detection, then the static "ProxyServer" with "ProxyOverride"). Linux applies
// no_proxy, then asks libproxy (GNOME's settings in a GNOME session, else https_proxy,
// http_proxy, a script as "pac+http://…", auto-detection as "wpad://"), after fetching a script
// itself (the environment's, or GNOME's read through GIO) so that one that cannot be fetched is
// named; all_proxy serves when libproxy knows no proxy and no https_proxy or http_proxy is set.
//
// Every answer is hostile input: a script is fetched within the time limit and a size bound,
// user information in a proxy URL is dropped at once (never logged or shown), and a route entry
// that cannot carry CONNECT (SOCKS and the like) is left out.
#pragma once

#include "Tovra/Timespan.h"
#include "Tovra/URI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Net {

// One step of a route: an HTTP(S) proxy, or the direct connection.
struct ProxyRouteEntry {
    std::string scheme; // "http" or "https" (a proxy spoken to over TLS); empty: DIRECT
    std::string host;   // a name or an address, IPv6 without brackets
    std::uint16_t port = 0;

    bool isDirect() const { return scheme.empty(); }
    // "DIRECT" or "scheme://host:port" (IPv6 in brackets).
    std::string toString() const;
    bool operator==(const ProxyRouteEntry&) const = default;
};

using ProxyRoute = std::vector<ProxyRouteEntry>;

// The route as text for people: "http://a:8080, DIRECT".
std::string describeRoute(const ProxyRoute& route);

// A proxy list as the platforms write it, in order:
//   "PROXY a:8080; HTTPS b:443; DIRECT"          an auto-configuration script's answer
//   "http://a:8080 direct://"                     libproxy's answer, one URL per entry
//   "a:8080;b:8080", "http=a:8080;https=b:8443"   WinHTTP and "ProxyServer" (of the
//                                                 per-protocol form only the https entries,
//                                                 else the http ones)
// A proxy without port gets 80 (https: 443). Entries of other kinds (SOCKS, ftp=, garbage)
// are left out and, with skipped given, added to it as text without user information.
ProxyRoute parseProxyList(const std::string& list, std::vector<std::string>* skipped = nullptr);

struct ProxyDecision {
    ProxyRoute route;    // never empty: DIRECT alone when nothing else applies
    // "proxy auto-configuration failed: …" when a script was to decide and could not (the route
    // is then what browsers fall back to), or another reason why the system's proxy is not
    // used; empty when the system's decision stands.
    std::string failure;
    // Where the decision came from, for the settings dialog: "automatic (script: URL)",
    // "automatic (detected)", "system settings", "environment", or "none".
    std::string source;
};

class ProxyResolver {
public:
    static constexpr Timespan::TimeDiff DEFAULT_TIMEOUT = 10 * Timespan::SECONDS;
    // The largest script fetched; a longer answer is a failure.
    static constexpr std::size_t MAX_SCRIPT_SIZE = 1024 * 1024;

    // The system's decision for target (the tunnel's http(s) server URL) within timeout as a
    // whole. Never throws: whatever goes wrong ends in DIRECT with the failure named, which the
    // caller shows and logs (the route itself goes to the debug log of "Net.ProxyResolver"). Any
    // thread; a lookup that overruns the limit is given up and left to finish on its own.
    static ProxyDecision resolve(const URI& target, const Timespan& timeout = Timespan(DEFAULT_TIMEOUT));

    // Fetches an auto-configuration script over http:// within timeout, never through a proxy;
    // throws IOException whose message names the reason (refused, no answer in time, the
    // status, too large, not http://).
    static std::string fetchScript(const std::string& url, const Timespan& timeout);
};

} // namespace Tovra::Net

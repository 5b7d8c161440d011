// POSIX: the system proxy settings are the proxy variables of the environment, presented with
// the value names of the Windows Internet settings so that the rest of the program reads them
// alike.
#include "SystemProxy.h"

#include "Tovra/Environment.h"
#include "Tovra/String.h"
#include "Tovra/Util/MapConfiguration.h"

namespace Quorvex {

namespace {

// The first of the variables that is set and not empty.
std::string firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const std::string value = Tovra::trim(Tovra::Environment::get(name, ""));
        if (!value.empty()) return value;
    }
    return std::string();
}

// "http://user:password@host:port/path" to "host:port". Any other scheme stays: "https://" marks
// a proxy spoken to over TLS, and another is refused rather than spoken to as an HTTP proxy.
// The credentials are dropped here, so they never reach the settings dialog or a log.
std::string proxyServer(std::string url)
{
    std::string scheme;
    if (const auto end = url.find("://"); end != std::string::npos) {
        if (!Tovra::equalsIgnoreCase(url.substr(0, end), "http")) scheme = url.substr(0, end + 3);
        url.erase(0, end + 3);
    }
    if (const auto slash = url.find('/'); slash != std::string::npos) url.erase(slash);
    if (const auto at = url.rfind('@'); at != std::string::npos) url.erase(0, at + 1);
    return scheme + url;
}

// An HTTP proxy only: the tunnel speaks CONNECT, which a SOCKS proxy does not understand.
bool isHttpProxy(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return true;
    const std::string name = Tovra::toLowerASCII(url.substr(0, scheme));
    return name == "http" || name == "https";
}

} // namespace

Tovra::Util::AbstractConfiguration::Ptr openInternetSettings()
{
    Tovra::Util::MapConfiguration::Ptr settings(new Tovra::Util::MapConfiguration);
    std::string proxy = firstSet({"https_proxy", "HTTPS_PROXY"});
    if (proxy.empty() || !isHttpProxy(proxy)) proxy = firstSet({"all_proxy", "ALL_PROXY"});
    if (!proxy.empty() && !isHttpProxy(proxy)) proxy.clear();
    settings->setString("ProxyEnable", proxy.empty() ? "0" : "1");
    if (!proxy.empty()) settings->setString("ProxyServer", proxyServer(proxy));
    // A script decides (Tovra::Net::ProxyResolver reads the same variables).
    const std::string script = firstSet({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"});
    if (script.rfind("pac+", 0) == 0) settings->setString("AutoConfigURL", script.substr(4));
    return settings;
}

} // namespace Quorvex

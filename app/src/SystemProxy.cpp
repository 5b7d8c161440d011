#include "SystemProxy.h"

#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

#include <vector>

namespace Quorvex {

const char* const proxyChoiceKey = "proxyConfig";

using Tovra::Util::AbstractConfiguration;

namespace {

std::string withoutPrefix(const std::string& text, const std::string& prefix)
{
    if (text.size() >= prefix.size() && Tovra::equalsIgnoreCase(text.substr(0, prefix.size()), prefix))
        return text.substr(prefix.size());
    return text;
}

// "http=a:8080;https=b:8443" names a proxy per protocol; the tunnel speaks https only.
std::string entryForHttps(const std::string& server)
{
    if (server.find('=') == std::string::npos) return server;
    std::string https, http, first;
    for (const std::string& item : Tovra::split(server, "; \t", true)) {
        const auto eq = item.find('=');
        const std::string scheme = eq == std::string::npos ? std::string() : Tovra::toLowerASCII(item.substr(0, eq));
        const std::string value = Tovra::trim(eq == std::string::npos ? item : item.substr(eq + 1));
        if (first.empty()) first = value;
        if (scheme == "https" && https.empty()) https = value;
        if (scheme == "http" && http.empty()) http = value;
    }
    return !https.empty() ? https : !http.empty() ? http : first;
}

// Whether the proxy expects TLS ("https://"). A proxy of any other protocol is refused, never
// spoken to as an HTTP proxy: the CONNECT request carries the proxy credentials. entry is
// without user information already.
bool isTlsProxy(const std::string& entry)
{
    const auto end = entry.find("://");
    if (end == std::string::npos) return false;
    if (Tovra::equalsIgnoreCase(entry.substr(0, end), "https")) return true;
    throw Tovra::NotImplementedException("Only HTTP proxies are supported", entry);
}

// host[:port] of the proxy: no "http://" or "https://", no user information (it is never kept),
// no path. secure, when given, tells whether the proxy expects TLS.
std::string proxyEntry(const AbstractConfiguration& settings, bool* secure = nullptr)
{
    std::string entry = withoutPrefix(entryForHttps(Tovra::trim(settings.getString("ProxyServer", ""))), "http://");
    const auto schemeEnd = entry.find("://");
    const auto authority = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    if (const auto slash = entry.find('/', authority); slash != std::string::npos) entry.erase(slash);
    if (const auto at = entry.rfind('@'); at != std::string::npos && at >= authority) entry.erase(authority, at + 1 - authority);
    const bool tls = isTlsProxy(entry);
    if (secure) *secure = tls;
    return tls ? entry.substr(entry.find("://") + 3) : entry;
}

// The colon before the port, or npos; a colon inside "[...]" belongs to an IPv6 address.
std::size_t portColon(const std::string& entry)
{
    const auto colon = entry.rfind(':');
    const auto bracket = entry.rfind(']');
    if (colon == std::string::npos || (bracket != std::string::npos && bracket > colon)) return std::string::npos;
    return colon;
}

std::uint16_t checkedPort(std::uint64_t port, const char* what)
{
    if (port < 1 || port > 65535)
        throw Tovra::DataException(std::string(what) + " is not between 1 and 65535", std::to_string(port));
    return std::uint16_t(port);
}

} // namespace

bool isSystemProxyEnabled(const AbstractConfiguration& settings)
{
    return settings.getInt("ProxyEnable", 0) != 0 || !Tovra::trim(settings.getString("AutoConfigURL", "")).empty();
}

std::string systemProxyHost(const AbstractConfiguration& settings)
{
    const std::string entry = proxyEntry(settings);
    const auto colon = portColon(entry);
    // The network layer takes an IPv6 address without its brackets.
    return Tovra::unbracketIPv6(colon == std::string::npos ? entry : entry.substr(0, colon));
}

std::uint16_t systemProxyPort(const AbstractConfiguration& settings)
{
    bool secure = false;
    const std::string entry = proxyEntry(settings, &secure);
    const auto colon = portColon(entry);
    if (colon == std::string::npos) return secure ? 443 : 80;
    return checkedPort(Tovra::NumberParser::parseUnsigned64(entry.substr(colon + 1)),
                       "The port of the system proxy settings");
}

void loadProxySettings(const AbstractConfiguration& userSettings, std::string& host, std::uint16_t& port)
{
    switch (userSettings.getInt(proxyChoiceKey, PROXY_NONE)) {
    case PROXY_CUSTOM: {
        const std::string customHost = userSettings.getString("proxyHost", "");
        // Without a host there is no proxy, whatever the port says.
        if (customHost.empty()) return;
        port = checkedPort(userSettings.getUInt64("proxyPort", 0), "The custom proxy port in the settings");
        host = customHost;
        return;
    }
    default:
        return;
    }
}

} // namespace Quorvex

// The system's proxy settings and the proxy choice of a connection.
//
// Windows reads the per-user Internet settings ("ProxyEnable", "ProxyServer", "AutoConfigURL").
// Linux derives the same values from the environment: "AutoConfigURL" from a script given as
// "pac+URL" in https_proxy/HTTPS_PROXY/http_proxy/HTTP_PROXY; "ProxyEnable" "1" when https_proxy/
// HTTPS_PROXY (else all_proxy/ALL_PROXY) is set, not empty and an http(s) proxy (a SOCKS proxy
// cannot carry CONNECT), "ProxyServer" its host:port with user information, path and an
// "http://" or "https://" removed (credentials of the URL are never kept).
//
// Threads: the user-interface thread; every call reads the settings afresh.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <cstdint>
#include <string>

namespace Quorvex {

// The user's proxy choice, stored as "proxyConfig" in the per-user settings; the values are also
// the settings dialog's combo box indexes.
enum ProxyChoice { PROXY_NONE = 0, PROXY_SYSTEM = 1, PROXY_CUSTOM = 2 };
extern const char* const proxyChoiceKey; // "proxyConfig"

Tovra::Util::AbstractConfiguration::Ptr openInternetSettings();

// A proxy switched on ("ProxyEnable" not 0) or an auto-configuration script named
// ("AutoConfigURL"): the system decides about proxies, so the first run chooses its settings.
bool isSystemProxyEnabled(const Tovra::Util::AbstractConfiguration& settings);
// The proxy for https from "ProxyServer": of the per-protocol form "http=a:8080;https=b:8443"
// the https entry (else http, else the first); "http://" or "https://" (any case), user
// information and a path removed; the host is the text before the last ":" outside "[...]", an
// IPv6 address without its brackets (as the network layer takes it). A proxy of another scheme
// (SOCKS) is refused with NotImplementedException "Only HTTP proxies are supported" with scheme,
// host and port: it does not understand CONNECT, and must not be sent the proxy credentials.
std::string systemProxyHost(const Tovra::Util::AbstractConfiguration& settings);
// The port after that ":", without one 80 (443 for "https://"). SyntaxException when it is not a
// number; a number outside 1–65535 is a DataException, never taken modulo 65536; another scheme
// as for the host.
std::uint16_t systemProxyPort(const Tovra::Util::AbstractConfiguration& settings);

// The proxy of a connection from proxyConfig of the per-user settings: PROXY_CUSTOM
// proxyHost/proxyPort when proxyHost is not empty, else none; PROXY_SYSTEM leaves the choice to
// the tunnel, which asks the system for the route to its server (Tovra::Net::ProxyResolver:
// auto-configuration, then these static values). Writes host and port only when a proxy applies. With choice 2 a stored proxyPort outside 1–65535 (absent counts as
// 0) throws DataException "The custom proxy port in the settings is not between 1 and 65535"
// with the number, and a port that is no number SyntaxException.
void loadProxySettings(const Tovra::Util::AbstractConfiguration& userSettings, std::string& host,
                       std::uint16_t& port);

} // namespace Quorvex

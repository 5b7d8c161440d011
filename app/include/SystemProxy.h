// The system's proxy settings and the proxy choice of a connection.
//
// Windows reads the per-user Internet settings ("ProxyEnable", "ProxyServer"). Linux derives the
// same two values from the environment: enabled when https_proxy/HTTPS_PROXY (else
// all_proxy/ALL_PROXY) is set, "ProxyServer" its host:port with any scheme prefix removed.
//
// Threads: the user-interface thread; every call reads the settings afresh.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <cstdint>
#include <string>

namespace Quorvex {

Tovra::Util::AbstractConfiguration::Ptr openInternetSettings();

bool isSystemProxyEnabled(const Tovra::Util::AbstractConfiguration& settings);
// The proxy for https from "ProxyServer": of the per-protocol form "http=a:8080;https=b:8443"
// the https entry (else http, else the first); "http://" removed; host before the last ":".
std::string systemProxyHost(const Tovra::Util::AbstractConfiguration& settings);
// The port after the last ":" of that entry, 80 without one. SyntaxException when it is not a
// number; a number outside 1–65535 is an error too (DataException), never taken modulo 65536.
std::uint16_t systemProxyPort(const Tovra::Util::AbstractConfiguration& settings);
// The system's bypass list ("ProxyOverride" / no_proxy) as a non-proxy-hosts pattern; empty when
// none.
std::string systemProxyBypass(const Tovra::Util::AbstractConfiguration& settings);

// The proxy of a connection from proxyConfig of the per-user settings: 1 the system proxy when
// enabled, 2 proxyHost/proxyPort, else none. Writes host and port only when a proxy applies.
// A stored proxyPort outside 1–65535 throws DataException with a message for the user.
void loadProxySettings(const Tovra::Util::AbstractConfiguration& userSettings, std::string& host,
                       std::uint16_t& port);

} // namespace Quorvex

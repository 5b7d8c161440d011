// The settings of an HTTP proxy as a plain value: where it is, which hosts bypass it and how
// to authenticate to it.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Net {

// How a client authenticates to its proxy. Only none and Basic are built so far; a session whose
// configuration asks for another scheme fails with NotImplementedException when it would send
// the credentials.
enum ProxyAuthentication {
    PROXY_AUTH_NONE = 0,
    PROXY_AUTH_HTTP_BASIC = 1,
    PROXY_AUTH_HTTP_DIGEST = 2,
    PROXY_AUTH_NTLM = 3,
    PROXY_AUTH_NEGOTIATE = 4,
    // Answers a 407 with the strongest scheme the proxy offers: Negotiate, NTLM, then Basic.
    PROXY_AUTH_AUTO = 5,
};

struct ProxyConfig {
    std::string host;          // empty: no proxy
    std::uint16_t port = 80;
    std::string username;
    std::string password;
    // A bypass list (ProxyBypass.h); a session whose host and port it names connects directly.
    // Empty: no host bypasses the proxy.
    std::string nonProxyHosts;
    ProxyAuthentication authMethod = PROXY_AUTH_HTTP_BASIC;
};

} // namespace Tovra::Net

// The settings of an HTTP proxy as a plain value: where it is, which hosts bypass it and how
// to authenticate to it.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Net {

// How a client signs in to its proxy (see HTTPClientSession::proxyConnect). Digest is not built:
// a session whose configuration asks for it fails with NotImplementedException before sending.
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
    // The proxy speaks TLS on its port (an "https://" proxy): the connection to it is TLS with
    // its certificate checked as a server's is, and everything sent to it, the CONNECT request
    // and its sign-in included, travels inside. Needs the TLS module (see
    // HTTPClientSession::setSecureProxySessionFactory).
    bool secure = false;
    std::string username;
    std::string password;
    // A bypass list (ProxyBypass.h); a session whose host and port it names connects directly.
    // Empty: no host bypasses the proxy.
    std::string nonProxyHosts;
    // With AUTO no credential leaves before the proxy asks, and then goes with the strongest
    // scheme it offers. An empty username means the user running the program (Negotiate, NTLM).
    ProxyAuthentication authMethod = PROXY_AUTH_AUTO;
};

} // namespace Tovra::Net

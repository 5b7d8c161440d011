// The sign-in of one CONNECT exchange at a proxy: what the first request carries, and the answer
// to each "407 Proxy Authentication Required".
//
// The scheme comes from the configuration: PROXY_AUTH_AUTO takes the strongest the proxy offers
// of Negotiate, NTLM and Basic (Basic only with a user name: there is nothing else to send), and
// when one cannot even start (no Kerberos ticket, say) the next; a fixed scheme takes only itself.
// Negotiate and NTLM sign in without a password when the configuration has no user name (the
// logged-on user, a Kerberos ticket). Basic goes with the first request only when the
// configuration asks for Basic by name; otherwise no credential leaves before the proxy asks.
//
// A scheme that the proxy turns down (a 407 after its last leg) is not tried again; a further
// scheme that the proxy offers is. Connection-based schemes need every leg on the same
// connection: the caller keeps it alive and starts over when the proxy closes it.
//
// One thread at a time; the object holds the password until it is destroyed and then wipes it.
#pragma once

#include "Tovra/ProxyConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Net {

class HTTPResponse;
class SecurityContext;

// One challenge of a "Proxy-Authenticate" header: the scheme as sent, and its token or
// parameters as one text ("" for a bare scheme).
struct ProxyChallenge {
    std::string scheme;
    std::string data;
};

// Every challenge of the response's "Proxy-Authenticate" headers, in order. A header may hold
// several, separated by commas (a piece whose first word has no "=" starts a new challenge);
// quoted strings may hold commas.
std::vector<ProxyChallenge> parseProxyChallenges(const HTTPResponse& response);

class ProxyAuthenticator {
public:
    // proxyHost: the name Kerberos looks the proxy's service up by ("HTTP/<proxyHost>").
    ProxyAuthenticator(const ProxyConfig& config, const std::string& proxyHost);
    ~ProxyAuthenticator();
    ProxyAuthenticator(const ProxyAuthenticator&) = delete;
    ProxyAuthenticator& operator=(const ProxyAuthenticator&) = delete;

    // The "Proxy-Authorization" value for the first request, or "" for none.
    std::string initial();
    // The value for the request that answers this 407, or "" when no scheme is left to try.
    // A configured scheme we do not build (Digest) throws NotImplementedException, here and in
    // initial().
    std::string respond(const HTTPResponse& response);
    // What went wrong with each scheme tried so far, as "NTLM: refused by the proxy; Basic: …"
    // ("" when nothing did): the system's reason, never a credential.
    const std::string& failures() const { return _failures; }
    // The scheme in use ("" before the first).
    const std::string& scheme() const { return _scheme; }
    // Whether the scheme in use needs the same connection for its next leg.
    bool connectionBased() const { return _pContext != nullptr; }
    // Whether respond's value starts a scheme after another one failed: it goes on a new
    // connection, since the proxy may have closed or spoilt the old one.
    bool restarted() const { return _restarted; }

private:
    std::vector<std::string> candidates(const std::vector<ProxyChallenge>& offered) const;
    std::string start(const std::string& scheme);
    std::string nextLeg(const std::string& challengeData);
    void giveUp(const std::string& scheme, const std::string& why);
    std::string basic() const;

    ProxyConfig _config;
    std::string _host;
    std::string _scheme;
    std::unique_ptr<SecurityContext> _pContext;
    std::vector<std::string> _tried;
    std::vector<ProxyChallenge> _offered; // every scheme the proxy has named, without data
    bool _restarted = false;
    std::string _failures;
};

} // namespace Tovra::Net

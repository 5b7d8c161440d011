/*
 * Chooses and runs proxy authentication for 407 responses. parseProxyChallenges turns
 * Proxy-Authenticate headers into scheme/data pairs. respond either continues the current
 * Negotiate or NTLM exchange through a SecurityContext, or records it as failed and starts the
 * next untried scheme that the configured method allows. Each scheme is tried at most once,
 * failures build up as text in _failures, and an empty return means nothing is left to send.
 * initial gives a preemptive Basic header only when Basic is configured with a user name.
 */
#include "ProxyAuthenticator.h"
#include "SecurityContext.h"

#include "Tovra/Base64.h"
#include "Tovra/Exception.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/String.h"

#include <algorithm>

namespace Tovra::Net {

namespace {

const char* const NEGOTIATE = "Negotiate";
const char* const NTLM = "NTLM";
const char* const BASIC = "Basic";

// Splits a header value at the commas outside quoted strings.
std::vector<std::string> splitOutsideQuotes(const std::string& value)
{
    // Starts with one piece, so empty input yields one empty piece, which the caller skips.
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes, a backslash and the character after it are copied together, so \" does
        // not end the quoted string.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            pieces.back() += c;
            pieces.back() += value[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

const ProxyChallenge* findOffer(const std::vector<ProxyChallenge>& offered, const std::string& scheme)
{
    for (const ProxyChallenge& challenge : offered)
        if (equalsIgnoreCase(challenge.scheme, scheme)) return &challenge;
    return nullptr;
}

} // namespace

std::vector<ProxyChallenge> parseProxyChallenges(const HTTPResponse& response)
{
    std::vector<ProxyChallenge> challenges;
    for (const auto& [name, value] : response) {
        if (!equalsIgnoreCase(name, "Proxy-Authenticate")) continue;
        for (const std::string& raw : splitOutsideQuotes(value)) {
            const std::string piece = trim(raw);
            if (piece.empty()) continue;
            const auto space = piece.find_first_of(" \t");
            const std::string first = piece.substr(0, space);
            // A first word without '=' starts a new challenge. Example: Basic realm="a, b", NTLM
            // yields {Basic, realm="a, b"} and {NTLM, ""}. Digest realm="x", qop="auth" yields one
            // challenge whose data is realm="x", qop="auth". Parameters that come before any
            // challenge are dropped.
            if (first.find('=') == std::string::npos) {
                challenges.push_back({first, space == std::string::npos ? std::string() : trim(piece.substr(space))});
            } else if (!challenges.empty()) {
                // A further parameter of the challenge before it.
                challenges.back().data += ", " + piece;
            }
        }
    }
    return challenges;
}

ProxyAuthenticator::ProxyAuthenticator(const ProxyConfig& config, const std::string& proxyHost)
    : _config(config), _host(proxyHost)
{
}

ProxyAuthenticator::~ProxyAuthenticator()
{
    // The stored copy of the password is wiped when the authenticator is destroyed.
    wipe(_config.password);
}

std::string ProxyAuthenticator::initial()
{
    if (_config.authMethod == PROXY_AUTH_HTTP_DIGEST) throw NotImplementedException("HTTP Digest proxy authentication");
    // Basic by name, with something to send: the proxy would only ask for it.
    if (_config.authMethod != PROXY_AUTH_HTTP_BASIC || _config.username.empty()) return {};
    // start records Basic as tried, so a later 407 gives Basic up instead of sending it again.
    return start(BASIC);
}

std::string ProxyAuthenticator::respond(const HTTPResponse& response)
{
    if (_config.authMethod == PROXY_AUTH_HTTP_DIGEST) throw NotImplementedException("HTTP Digest proxy authentication");
    const std::vector<ProxyChallenge> offered = parseProxyChallenges(response);
    // A proxy in the middle of one scheme's legs names only that one; what it offered at the
    // start stays on offer when that scheme fails.
    for (const ProxyChallenge& challenge : offered)
        if (!findOffer(_offered, challenge.scheme)) _offered.push_back({challenge.scheme, {}});
    // _restarted ends up true only when this call starts a scheme after at least one failure.
    _restarted = false;
    if (!_scheme.empty()) {
        // A connection-based scheme goes on while the proxy answers its last leg with a token of
        // its own; a bare challenge, or any 407 to Basic, turns the scheme down.
        const ProxyChallenge* challenge = findOffer(offered, _scheme);
        // Basic has no context, so this branch never continues it.
        if (_pContext && challenge && !challenge->data.empty() && !_pContext->complete()) {
            try {
                return nextLeg(challenge->data);
            } catch (const Exception& e) {
                giveUp(_scheme, e.message());
            }
        } else {
            giveUp(_scheme, "refused by the proxy");
        }
    }
    // After a scheme failed, the proxy may have dropped or spoilt the connection.
    _restarted = !_failures.empty();
    // A scheme whose start throws is recorded as failed, and the next candidate is tried.
    for (const std::string& scheme : candidates(_offered)) {
        try {
            return start(scheme);
        } catch (const Exception& e) {
            giveUp(scheme, e.message());
        }
    }
    // With no candidate left, the caller gets an empty string and _failures holds the reason for
    // each failed scheme.
    return {};
}

std::vector<std::string> ProxyAuthenticator::candidates(const std::vector<ProxyChallenge>& offered) const
{
    std::vector<std::string> order;
    // Configured methods not listed here give no candidates.
    switch (_config.authMethod) {
    case PROXY_AUTH_AUTO:
        // Auto mode prefers Negotiate, then NTLM, then Basic, keeping only those the proxy
        // offered.
        order = {NEGOTIATE, NTLM, BASIC};
        break;
    case PROXY_AUTH_NEGOTIATE:
        order = {NEGOTIATE};
        break;
    case PROXY_AUTH_NTLM:
        order = {NTLM};
        break;
    case PROXY_AUTH_HTTP_BASIC:
        order = {BASIC};
        break;
    default:
        break;
    }
    std::vector<std::string> result;
    for (const std::string& scheme : order) {
        if (!findOffer(offered, scheme)) continue;
        if (std::find(_tried.begin(), _tried.end(), scheme) != _tried.end()) continue;
        // Basic without a user name has nothing to send.
        if (scheme == BASIC && _config.username.empty()) continue;
        result.push_back(scheme);
    }
    return result;
}

std::string ProxyAuthenticator::start(const std::string& scheme)
{
    // The scheme is recorded before anything can throw, so a scheme that fails to start is never
    // retried.
    _tried.push_back(scheme);
    _scheme = scheme;
    _pContext.reset();
    if (scheme == BASIC) return basic();
    const auto mechanism = scheme == NEGOTIATE ? SecurityContext::Mechanism::Negotiate : SecurityContext::Mechanism::NTLM;
    _pContext = std::make_unique<SecurityContext>(mechanism, _host, _config.username, _config.password);
    return nextLeg({});
}

std::string ProxyAuthenticator::nextLeg(const std::string& challengeData)
{
    // The first leg steps with empty input; later legs decode the proxy's Base64 token. The result
    // is the scheme name, a space and the Base64 of the output token, such as "NTLM " followed by
    // that encoding.
    const std::string token = _pContext->step(challengeData.empty() ? std::string() : Base64::decode(challengeData));
    return _scheme + " " + Base64::encode(token);
}

void ProxyAuthenticator::giveUp(const std::string& scheme, const std::string& why)
{
    if (!_failures.empty()) _failures += "; ";
    // Example: after two failures the text reads "Negotiate: refused by the proxy; NTLM: "
    // followed by the second reason.
    _failures += scheme + ": " + why;
    _pContext.reset();
    // Clearing _scheme makes the next respond call start afresh instead of continuing.
    _scheme.clear();
}

std::string ProxyAuthenticator::basic() const
{
    std::string pair = _config.username + ":" + _config.password;
    std::string value = std::string(BASIC) + " " + Base64::encode(pair);
    // The plain user:password text is wiped; only its Base64 form is returned.
    wipe(pair);
    return value;
}

} // namespace Tovra::Net

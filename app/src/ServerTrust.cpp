/*
 * Decides which servers may be contacted, using an optional machine policy in the registry and a
 * per-user record of servers already accepted. allowedServerPatterns returns no value when the
 * policy is absent, so callers can tell "no policy" apart from a list that matches nothing. A
 * pattern is an exact name, "*" for any server, or "*." followed by a domain for any name below
 * it. Patterns are compared without regard to ASCII case.
 */
#include "ServerTrust.h"

#include "Settings.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"
#include "Tovra/Util/RegistryKey.h"

#include <algorithm>

namespace Quorvex {

const char* const policyKey = "HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvan\\Quorvex";

namespace {

const char* const allowedServersValue = "AllowedServers";

// keySegment turns the server's dots into underscores, so the whole name stays one segment under
// "Servers.".
std::string knownServerKey(const std::string& server) { return "Servers." + keySegment(server); }

} // namespace

std::optional<std::vector<std::string>> allowedServerPatterns()
{
    Tovra::Util::RegistryKey key(policyKey);
    // A missing key or value gives nullopt rather than an empty list, because an empty list would
    // make isServerAllowed refuse every server.
    if (!key.exists() || !key.exists(allowedServersValue)) return std::nullopt;
    std::vector<std::string> patterns;
    for (const std::string& entry : key.getMultiString(allowedServersValue)) {
        std::string pattern = Tovra::trim(entry);
        if (!pattern.empty()) patterns.push_back(pattern);
    }
    return patterns;
}

bool serverMatchesPattern(const std::string& pattern, const std::string& server)
{
    const std::string p = Tovra::toLowerASCII(pattern);
    const std::string s = Tovra::toLowerASCII(server);
    if (p == "*") return true;
    // substr(1) keeps the dot, so "*.example.com" matches "a.example.com" but neither
    // "example.com" nor "badexample.com". The size test requires at least one character before
    // that dot.
    if (p.starts_with("*.")) return s.size() > p.size() - 1 && s.ends_with(p.substr(1));
    return p == s;
}

bool isServerAllowed(const std::vector<std::string>& patterns, const std::string& server)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return serverMatchesPattern(pattern, server); });
}

bool isKnownServer(const std::string& server)
{
    return openUserSettings()->getBool(knownServerKey(server), false);
}

void rememberServer(const std::string& server) { openUserSettings()->setBool(knownServerKey(server), true); }

} // namespace Quorvex

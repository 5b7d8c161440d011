// Which tunnel servers the program signs in at. Any web page can write a link naming any server,
// and the login dialog would hand that server the user's password: so a server the user has
// not used before is named in a question first, and an administrator can pin the servers
// instead with a machine-wide list of allowed patterns.
//
// Threads: the user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Quorvex {

// "HKEY_LOCAL_MACHINE\Software\Policies\Quorvan\Quorvex"; its REG_MULTI_SZ value
// "AllowedServers" is the administrator's list (on Linux the same key in the machine store).
extern const char* const policyKey;

// The allowed server patterns, trimmed, empty ones dropped; nullopt when the administrator set
// no list. An existing but empty list allows no server. Registry errors other than a missing
// key or value pass through.
std::optional<std::vector<std::string>> allowedServerPatterns();

// Whether the server (a host name or IP literal, without port) matches the pattern, ignoring
// case: "*" matches every server, "*.corp.example.com" every name below corp.example.com (not
// corp.example.com itself), anything else only the same name.
bool serverMatchesPattern(const std::string& pattern, const std::string& server);
bool isServerAllowed(const std::vector<std::string>& patterns, const std::string& server);

// Whether the user said Yes to signing in at the server (the displayed server, with its port
// when not 443) before, and remembering that answer ("Servers.<server>" in the per-user
// settings, dots as "_").
bool isKnownServer(const std::string& server);
void rememberServer(const std::string& server);

} // namespace Quorvex

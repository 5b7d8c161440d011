// The tunnel link a web page starts the program with:
// quorvan+wss://[userinfo@]server[:port]/…?app=ssh&port=22&lport=0&user=…&jwt=…
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Quorvex {

extern const char* const linkScheme; // "quorvan+wss"

struct TunnelLink {
    std::string host; // the authority rebuilt: [userinfo@]host[:port], IPv6 hosts in brackets
    std::string app;
    std::uint16_t port = 0;  // 0: missing or invalid
    std::uint16_t lport = 0; // 0: the system chooses
    std::string user;
    std::string jwt;
};

// Parses the link. Empty when its scheme is not linkScheme (compared after lower-casing). The URI
// parser's URISyntaxException passes through for a malformed link. In the query "+" is a space,
// percent escapes are decoded, a repeated name's last value wins and unknown names are ignored.
std::optional<TunnelLink> parseTunnelLink(const std::string& link);

// A port value of the link: leading white space, one "+", digits with "," as group separator;
// 1–65535 is taken, anything else (a "-", other characters, 0, too large) gives 0.
std::uint16_t parseLinkPort(const std::string& text);

} // namespace Quorvex

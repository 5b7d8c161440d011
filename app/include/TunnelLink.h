// The tunnel link a web page starts the program with:
// quorvan+wss://server[:port]/…?app=ssh&port=22&lport=0&user=…&jwt=…
//
// Any web page can write such a link, so every field is hostile input: linkRefusal says which
// links must not be used at all, before the user is asked anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quorvex {

extern const char* const linkScheme; // "quorvan+wss"

struct TunnelLink {
    std::string userInfo;         // what came before "@" in the authority; a usable link has none
    std::string server;           // the bare host, lower case, an IPv6 literal without brackets
    std::uint16_t serverPort = 0; // the authority's port; 0 when none (HTTPS's 443)
    // The server as the tunnel's authority and as the user sees it: the host (IPv6 in brackets),
    // and ":port" unless the port is HTTPS's 443.
    std::string host;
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

// Why the link must not be used, as a sentence for the user; empty when it may be. Refused: user
// information in the authority (it can make "trusted.example@evil.example" look like the
// trusted server), no server, a server that is neither a host name nor an IP literal, and a token
// with control characters (it would end up in a request header).
std::string linkRefusal(const TunnelLink& link);

// A DNS host name: dot-separated labels of 1 to 63 letters, digits and inner hyphens, at most
// 253 characters, one trailing dot allowed, and not all digits in the last label (that would be
// an IPv4 address, which IP literals cover).
bool isValidHostName(const std::string& name);

// The byte ranges (offset, length) of every "jwt" value in the link's query, so that the token
// can be blanked where the system shows the command line; empty when there is none.
std::vector<std::pair<std::size_t, std::size_t>> tokenSpans(const std::string& link);

// A port value of the link: leading white space, one "+", digits with "," as group separator;
// 1–65535 is taken, anything else (a "-", other characters, 0, too large) gives 0.
std::uint16_t parseLinkPort(const std::string& text);

} // namespace Quorvex

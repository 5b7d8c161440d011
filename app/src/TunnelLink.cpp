/*
 * Parses and vets tunnel links written as URIs with the linkScheme scheme. A link carries a
 * server, an optional port, and query parameters for the application, the remote and local ports,
 * the user and a token. parseTunnelLink only extracts these fields; linkRefusal then checks them
 * and returns a message for the user, or an empty string when the link may be used. Host names are
 * checked label by label, and any text quoted in a refusal is shortened and has its control
 * characters replaced. tokenSpans returns the offset and length of each "jwt" value in the raw
 * link text.
 */
#include "TunnelLink.h"

#include "Tovra/IPAddress.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"
#include "Tovra/URI.h"

#include <algorithm>

namespace Quorvex {

const char* const linkScheme = "quorvan+wss";

std::uint16_t parseLinkPort(const std::string& text)
{
    // The shared number rule accepts a "-" for signed numbers only, so an unsigned parse already
    // refuses "-22".
    unsigned value = 0;
    // Text that does not parse, such as "" or "abc", gives 0, the same as an out-of-range port, so
    // 0 means absent or invalid.
    if (!Tovra::NumberParser::tryParseUnsigned(text, value)) return 0;
    // "65536" parses as a number but gives 0 here rather than wrapping in the 16-bit result.
    return (value >= 1 && value <= 65535) ? std::uint16_t(value) : 0;
}

namespace {

bool isValidLabel(const std::string& label)
{
    // A label has 1 to 63 ASCII letters, digits or inner hyphens: "a-b" passes, while "-ab" and
    // "a_b" fail.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!Tovra::isAlnumASCII(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

bool isIPLiteral(const std::string& server)
{
    // A scope ("%eth0") names an interface of this machine, never a server.
    if (server.find('%') != std::string::npos) return false;
    Tovra::Net::IPAddress address;
    return Tovra::Net::IPAddress::tryParse(server, address);
}

// Control characters and the like become "?", so a refused name can be quoted to the user
// without them doing anything in the message.
std::string printable(const std::string& text)
{
    std::string shown;
    // At most the first 80 bytes are shown, and "..." is added after a longer text.
    for (unsigned char c : text.substr(0, 80)) shown += (c < 0x20 || c == 0x7f) ? '?' : char(c);
    return text.size() > 80 ? shown + "..." : shown;
}

bool hasControlCharacters(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

} // namespace

bool isValidHostName(const std::string& name)
{
    std::string rest = name;
    // One trailing dot, as in a fully qualified name, is dropped first: "a." is checked as "a",
    // while "." and "" are refused.
    if (!rest.empty() && rest.back() == '.') rest.pop_back();
    if (rest.empty() || rest.size() > 253) return false;
    std::size_t start = 0;
    std::string last;
    while (true) {
        const std::size_t dot = rest.find('.', start);
        last = rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!isValidLabel(last)) return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return last.find_first_not_of("0123456789") != std::string::npos;
}

std::optional<TunnelLink> parseTunnelLink(const std::string& text)
{
    const Tovra::URI uri(text);
    // Any other scheme gives nullopt, so a foreign URI can be told apart from a link that
    // linkRefusal rejects.
    if (uri.getScheme() != linkScheme) return std::nullopt;
    TunnelLink link;
    link.userInfo = uri.getUserInfo();
    link.server = uri.getHost();
    link.serverPort = uri.getSpecifiedPort();
    link.host = Tovra::bracketIPv6(link.server);
    // The default port 443 is left out of host: server "srv" with port 8443 gives "srv:8443", and
    // with 443 or no port just "srv".
    if (link.serverPort != 0 && link.serverPort != 443) link.host += ":" + std::to_string(link.serverPort);
    // Unknown names are ignored, a repeated name keeps its last value, and an invalid port value
    // is stored as 0.
    for (const auto& [name, value] : uri.getQueryParameters(true)) {
        if (name == "app") link.app = value;
        else if (name == "port") link.port = parseLinkPort(value);
        else if (name == "lport") link.lport = parseLinkPort(value);
        else if (name == "user") link.user = value;
        else if (name == "jwt") link.jwt = value;
    }
    return link;
}

std::string linkRefusal(const TunnelLink& link)
{
    const std::string prefix = "This link cannot be used: ";
    // User information before the server is refused outright, and the message names the server the
    // link really points to.
    if (!link.userInfo.empty())
        return prefix + "it puts \"" + printable(link.userInfo) +
               "@\" in front of the server's name, which can make one server look like another. The server it "
               "really names is \"" + printable(link.server) + "\".";
    if (link.server.empty()) return prefix + "it names no server.";
    // An IP literal with a "%" scope fails both tests and is refused.
    if (!isValidHostName(link.server) && !isIPLiteral(link.server))
        return prefix + "\"" + printable(link.server) + "\" is not a valid server name.";
    // The token itself is never quoted in the message.
    if (hasControlCharacters(link.jwt)) return prefix + "its access token contains control characters.";
    return std::string();
}

std::vector<std::pair<std::size_t, std::size_t>> tokenSpans(const std::string& text)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::size_t question = text.find('?');
    if (question == std::string::npos) return spans;
    // The query ends at "#" or at the end of the text; a missing "#" gives npos, which min turns
    // into text.size().
    const std::size_t end = std::min(text.find('#', question), text.size());
    std::size_t start = question + 1;
    // The "<=" lets the last parameter be read. For "x?jwt=abc", question is 1 and end is 9; one
    // pass finds amp 9 and eq 5, and yields the span (6, 3).
    while (start <= end) {
        const std::size_t amp = std::min(text.find('&', start), end);
        // eq may lie in a later parameter or past end. min(eq, amp) keeps the name within this
        // parameter, and the eq < amp test below ignores such an "=".
        const std::size_t eq = text.find('=', start);
        std::string name;
        try {
            Tovra::URI::decode(text.substr(start, std::min(eq, amp) - start), name, true);
        } catch (...) {
            // The link parser refuses such a name; nothing of it is a token.
        }
        // The name is compared after decoding, so an encoded "jwt" counts too. Only non-empty
        // values give a span: "jwt=" and a bare "jwt" give none.
        if (name == "jwt" && eq < amp && amp > eq + 1) spans.emplace_back(eq + 1, amp - eq - 1);
        start = amp + 1;
    }
    return spans;
}

} // namespace Quorvex

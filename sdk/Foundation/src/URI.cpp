/*
 * Parses URI text into scheme, user info, host, port, path, query and fragment, and writes them
 * back out. Path and fragment are stored decoded and the query as given. compose re-encodes them
 * and adds whatever empty authority, leading slash or colon escapes the text needs to parse back
 * to the same parts. Port 0 means none, and a port equal to the scheme's well-known one is left
 * out of the text.
 */
#include "Tovra/URI.h"

#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/String.h"

namespace Tovra {

namespace {

// Characters that never appear unencoded in a URI, whatever the component.
bool alwaysEncoded(unsigned char c)
{
    static const std::string illegal = " %<>{}|\\^`\"";
    // Covers controls, space, DEL and every byte of a multibyte character (0x80 and up).
    return c <= 0x20 || c >= 0x7F || illegal.find(char(c)) != std::string::npos;
}

std::uint16_t parsePort(const std::string& text)
{
    unsigned port = 0;
    // Zero is rejected because the class uses port 0 to mean that no port was given.
    if (!NumberParser::tryParseUnsigned(text, port) || port == 0 || port > 65535)
        throw URISyntaxException("bad or invalid port number");
    return std::uint16_t(port);
}

// In a relative reference a ":" in the first path segment would read back as the end of a
// scheme, so that segment carries its colons escaped.
void escapeColonsInFirstSegment(std::string& path)
{
    // The '/' is looked up again each round because each replacement shifts it two places right,
    // and the search resumes three characters on, past the inserted "%3A". With no '/' every colon
    // is escaped; "a:b/c:d" gives "a%3Ab/c:d".
    for (std::size_t i = path.find(':'); i != std::string::npos && i < path.find('/'); i = path.find(':', i + 3))
        path.replace(i, 1, "%3A");
}

// Splits "//authority" off the front of rest (which must start with "//").
std::string takeAuthority(std::string& rest)
{
    // For "//h:80/p?q" this gives "h:80" and leaves "/p?q"; with no '/', '?' or '#' the whole rest
    // is authority and rest ends empty.
    const std::size_t end = rest.find_first_of("/?#", 2);
    std::string authority = rest.substr(2, end == std::string::npos ? end : end - 2);
    rest.erase(0, end == std::string::npos ? rest.size() : end);
    return authority;
}

} // namespace

URI::URI(const std::string& uri) { parse(uri); }

URI::URI(const std::string& scheme, const std::string& authority, const std::string& pathEtc)
{
    setScheme(scheme);
    parseAuthority(authority);
    parsePathEtc(pathEtc);
}

void URI::setScheme(const std::string& scheme) { _scheme = toLowerASCII(scheme); }

// With no explicit port, falls back to the scheme's well-known one, or 0 for a scheme not listed.
std::uint16_t URI::getPort() const { return _port != 0 ? _port : getWellKnownPort(_scheme); }

std::uint16_t URI::getWellKnownPort(const std::string& scheme)
{
    static const std::pair<const char*, std::uint16_t> ports[] = {
        {"ftp", 21}, {"ssh", 22}, {"telnet", 23}, {"http", 80}, {"ws", 80}, {"https", 443}, {"wss", 443},
    };
    for (const auto& [name, port] : ports)
        if (scheme == name) return port;
    return 0;
}

std::string URI::getAuthority() const
{
    return authority(true);
}

std::string URI::authority(bool withUserInfo) const
{
    std::string authority;
    if (withUserInfo && !_userInfo.empty()) authority += _userInfo + "@";
    authority += bracketIPv6(_host);
    if (_port != 0 && _port != getWellKnownPort(_scheme)) authority += ":" + std::to_string(_port);
    return authority;
}

std::string URI::getPathAndQuery() const
{
    std::string target;
    encode(_path, "?#", target);
    // An empty path still yields "/".
    if (target.empty()) target = "/";
    if (!_query.empty()) target += "?" + _query;
    if (!_fragment.empty()) {
        target += "#";
        encode(_fragment, "#", target);
    }
    return target;
}

URI::QueryParameters URI::getQueryParameters(bool plusIsSpace) const
{
    QueryParameters params;
    std::size_t start = 0;
    // The <= lets a piece after the last '&' be read; empty pieces, as in "a=1&&b", are skipped,
    // giving (a, "1") and (b, "").
    while (start <= _query.size()) {
        std::size_t end = _query.find('&', start);
        if (end == std::string::npos) end = _query.size();
        const std::string piece = _query.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        std::string name, value;
        decode(piece.substr(0, eq), name, plusIsSpace);
        if (eq != std::string::npos) decode(piece.substr(eq + 1), value, plusIsSpace);
        params.emplace_back(std::move(name), std::move(value));
    }
    return params;
}

bool URI::empty() const
{
    return _scheme.empty() && _userInfo.empty() && _host.empty() && _port == 0 && _path.empty() &&
           _query.empty() && _fragment.empty();
}

std::string URI::toString() const
{
    return compose(true);
}

std::string URI::toStringWithoutUserInfo() const
{
    return compose(false);
}

std::string URI::compose(bool withUserInfo) const
{
    std::string out;
    if (!_scheme.empty()) out += _scheme + ":";
    const std::string authority = this->authority(withUserInfo);
    // An empty authority is written whenever leaving it out would change how the rest reads
    // back: a path starting with "//", or a scheme with nothing after it.
    const bool emptyRest = _path.empty() && _query.empty() && _fragment.empty();
    if (!authority.empty() || _path.starts_with("//") || (!_scheme.empty() && emptyRest)) out += "//" + authority;
    std::string path;
    encode(_path, "?#", path);
    // With an authority the path must start with '/', so host "h" and path "p" give "//h/p".
    if (!authority.empty() && !path.empty() && path[0] != '/') path.insert(0, "/");
    if (_scheme.empty() && authority.empty()) escapeColonsInFirstSegment(path);
    out += path;
    if (!_query.empty()) out += "?" + _query;
    if (!_fragment.empty()) {
        out += "#";
        encode(_fragment, "#", out);
    }
    return out;
}

void URI::decode(const std::string& str, std::string& decoded, bool plusAsSpace)
{
    for (std::size_t i = 0; i < str.size(); ++i) {
        const char c = str[i];
        if (c == '+' && plusAsSpace) {
            decoded += ' ';
        } else if (c != '%') {
            decoded += c;
        } else {
            // Each escape needs two hex digits after '%'; "%41" adds 'A' (4 << 4 | 1), and a
            // truncated or non-hex escape throws.
            if (i + 1 >= str.size()) throw URISyntaxException("URI encoding: no hex digit following percent sign");
            const int hi = hexDigitValue(str[i + 1]);
            if (hi < 0) throw URISyntaxException("URI encoding: not a hex digit");
            if (i + 2 >= str.size()) throw URISyntaxException("URI encoding: two hex digits must follow percent sign");
            const int lo = hexDigitValue(str[i + 2]);
            if (lo < 0) throw URISyntaxException("URI encoding: not a hex digit");
            decoded += char(hi << 4 | lo);
            i += 2;
        }
    }
}

void URI::encode(const std::string& str, const std::string& reserved, std::string& encoded)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const char c : str) {
        const auto u = static_cast<unsigned char>(c);
        // Appends to encoded; an escaped byte becomes '%' and two uppercase hex digits, so a space
        // gives "%20".
        if (alwaysEncoded(u) || reserved.find(c) != std::string::npos) {
            encoded += '%';
            encoded += digits[u >> 4];
            encoded += digits[u & 15];
        } else {
            encoded += c;
        }
    }
}

void URI::parse(const std::string& uri)
{
    std::string rest = uri;
    const std::size_t stop = uri.find_first_of(":/?#");
    // A scheme needs a ':' that is not first and comes before any '/', '?' or '#', so "a/b:c" and
    // ":x" have none.
    if (stop != std::string::npos && stop > 0 && uri[stop] == ':') {
        setScheme(uri.substr(0, stop));
        rest = uri.substr(stop + 1);
        if (rest.empty()) throw URISyntaxException("URI scheme must be followed by authority or path");
    }
    if (rest.starts_with("//")) parseAuthority(takeAuthority(rest));
    parsePathEtc(rest);
}

void URI::parseAuthority(const std::string& authority)
{
    std::string hostPort = authority;
    // The last '@' ends the user info, so user info may itself hold '@'.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        _userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
    }
    std::string portText;
    if (hostPort.starts_with("[")) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string::npos) throw URISyntaxException("unterminated IPv6 address");
        _host = toLowerASCII(hostPort.substr(1, close - 1));
        const std::string after = hostPort.substr(close + 1);
        // Bracketed hosts keep their colons: "[::1]:8080" gives host "::1" and port 8080; anything
        // after ']' other than a port is rejected.
        if (!after.empty() && after[0] != ':') throw URISyntaxException("unexpected characters after IPv6 address", after);
        if (!after.empty()) portText = after.substr(1);
    } else {
        // The first colon splits host from port; "h:" leaves portText empty and so port 0.
        const std::size_t colon = hostPort.find(':');
        _host = toLowerASCII(hostPort.substr(0, colon));
        if (colon != std::string::npos) portText = hostPort.substr(colon + 1);
    }
    _port = portText.empty() ? 0 : parsePort(portText);
}

void URI::parsePathEtc(const std::string& pathEtc)
{
    // The fragment follows the first '#', the query lies between the first '?' and it;
    // "/a%20b?x=1#f" gives path "/a b", query "x=1", fragment "f".
    const std::size_t hash = pathEtc.find('#');
    const std::string beforeFragment = pathEtc.substr(0, hash);
    if (hash != std::string::npos) decode(pathEtc.substr(hash + 1), _fragment);
    const std::size_t question = beforeFragment.find('?');
    if (question != std::string::npos) _query = beforeFragment.substr(question + 1);
    decode(beforeFragment.substr(0, question), _path);
}

} // namespace Tovra

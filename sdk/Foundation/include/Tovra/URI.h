// A URI as RFC 3986 splits it: scheme, user information, host, port, path, query, fragment.
// Parsing throws URISyntaxException; the messages are part of what users see.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

class URI {
public:
    using QueryParameters = std::vector<std::pair<std::string, std::string>>;

    URI() = default;
    // Parses uri. The scheme (the text before the first ":" when no "/", "?" or "#" comes
    // before it) and the host are converted to lower case; an IPv6 host is written in brackets
    // and stored without them. A port must be a number from 1 to 65535 in the syntax of
    // NumberParser ("," is accepted as a digit-group separator); an empty port counts as none.
    // User information and query are kept raw; path and fragment are stored decoded.
    // Throws URISyntaxException: "URI scheme must be followed by authority or path",
    // "unterminated IPv6 address", "unexpected characters after IPv6 address",
    // "bad or invalid port number", and the "URI encoding: ..." messages of decode.
    explicit URI(const std::string& uri);
    // Builds a URI from a scheme, an authority ([userinfo@]host[:port]) and a path with
    // optional "?query" and "#fragment", each read as by the parsing constructor.
    URI(const std::string& scheme, const std::string& authority, const std::string& pathEtc);

    const std::string& getScheme() const { return _scheme; }
    void setScheme(const std::string& scheme);
    const std::string& getUserInfo() const { return _userInfo; }
    const std::string& getHost() const { return _host; }
    void setHost(const std::string& host) { _host = host; }
    // The explicit port, else the well-known port of the scheme (http 80, https 443, ...),
    // else 0.
    std::uint16_t getPort() const;
    std::uint16_t getSpecifiedPort() const { return _port; }
    void setPort(std::uint16_t port) { _port = port; }
    // [userinfo@]host[:port], the host in brackets when it contains ":"; the port only when
    // one was given and it is not the scheme's well-known port.
    std::string getAuthority() const;
    const std::string& getPath() const { return _path; }
    void setPath(const std::string& path) { _path = path; }
    const std::string& getRawQuery() const { return _query; }
    const std::string& getFragment() const { return _fragment; }
    // Path, "?" query and "#" fragment, encoded, for a request line ("/" when the path is empty).
    // The query is written as it was given.
    std::string getPathAndQuery() const;
    // The query split at "&"; the name runs to the first "=", the value is the rest; in both
    // "+" becomes a space (when plusIsSpace) and then percent-escapes are decoded. Empty pieces
    // (as in "a=1&&b=2") are skipped; repeated names are all returned, in order. Throws the
    // "URI encoding: ..." URISyntaxException of decode for a bad escape.
    QueryParameters getQueryParameters(bool plusIsSpace = true) const;
    bool isRelative() const { return _scheme.empty(); }
    bool empty() const;
    // The URI written out so that parsing it again gives the same components, for every URI
    // that parsing produced (a port equal to the scheme's well-known port is left out).
    std::string toString() const;
    // As toString, without the user information and its "@": for logs, where a password in
    // the URI must never show. A URI without user information gives the same as toString.
    std::string toStringWithoutUserInfo() const;

    // Appends the percent-decoded str to decoded (with plusAsSpace, "+" gives a space and
    // "%2B" a plus sign). Throws URISyntaxException for a "%" followed by nothing ("URI
    // encoding: no hex digit following percent sign"), by one character only ("URI encoding:
    // two hex digits must follow percent sign") or by a character that is not a hex digit
    // ("URI encoding: not a hex digit").
    static void decode(const std::string& str, std::string& decoded, bool plusAsSpace = false);
    // Appends str to encoded, percent-encoding (upper-case hex) control characters, space,
    // non-ASCII bytes, the characters %<>{}|\^`" and every character of reserved.
    static void encode(const std::string& str, const std::string& reserved, std::string& encoded);
    static std::uint16_t getWellKnownPort(const std::string& scheme);

private:
    void parse(const std::string& uri);
    void parseAuthority(const std::string& authority);
    void parsePathEtc(const std::string& pathEtc);
    std::string authority(bool withUserInfo) const;
    std::string compose(bool withUserInfo) const;
    std::string _scheme;
    std::string _userInfo;
    std::string _host;
    std::uint16_t _port = 0;
    std::string _path;
    std::string _query;
    std::string _fragment;
};

} // namespace Tovra

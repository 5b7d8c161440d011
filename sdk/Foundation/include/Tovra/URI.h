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
    // Parses uri. The scheme and the host are converted to lower case; a port must be a number
    // from 1 to 65535 ("," is accepted as a digit-group separator, an empty port counts as
    // none). Path and fragment are stored decoded; the query is kept raw.
    explicit URI(const std::string& uri);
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
    std::string getPathAndQuery() const;
    // The query split at "&"; the name runs to the first "=", the value is the rest; in both
    // "+" becomes a space (when plusIsSpace) and then percent-escapes are decoded.
    QueryParameters getQueryParameters(bool plusIsSpace = true) const;
    bool isRelative() const { return _scheme.empty(); }
    bool empty() const;
    std::string toString() const;

    // Percent-decoding; throws URISyntaxException "URI encoding: ..." for a bad escape.
    static void decode(const std::string& str, std::string& decoded, bool plusAsSpace = false);
    // Percent-encodes control characters, non-ASCII bytes, the characters " %<>{}|\^`" and
    // every character of reserved.
    static void encode(const std::string& str, const std::string& reserved, std::string& encoded);
    static std::uint16_t getWellKnownPort(const std::string& scheme);

private:
    void parse(const std::string& uri);
    std::string _scheme;
    std::string _userInfo;
    std::string _host;
    std::uint16_t _port = 0;
    std::string _path;
    std::string _query;
    std::string _fragment;
};

} // namespace Tovra

// An HTTP request: method, request target and version, then the header fields.
#pragma once

#include "Tovra/HTTPMessage.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Tovra::Net {

class HTTPRequest : public HTTPMessage {
public:
    static const std::string HTTP_GET;
    static const std::string HTTP_HEAD;
    static const std::string HTTP_PUT;
    static const std::string HTTP_POST;
    static const std::string HTTP_PATCH;
    static const std::string HTTP_OPTIONS;
    static const std::string HTTP_DELETE;
    static const std::string HTTP_TRACE;
    static const std::string HTTP_CONNECT;
    static const std::string HOST;
    static const std::string AUTHORIZATION;
    static const std::string PROXY_AUTHORIZATION;

    // GET / HTTP/1.0
    HTTPRequest() = default;
    explicit HTTPRequest(const std::string& version) : HTTPMessage(version) {}
    HTTPRequest(const std::string& method, const std::string& uri);
    HTTPRequest(const std::string& method, const std::string& uri, const std::string& version);

    void setMethod(const std::string& method) { _method = method; }
    const std::string& getMethod() const { return _method; }
    void setURI(const std::string& uri) { _uri = uri; }
    const std::string& getURI() const { return _uri; }

    // Sets "Host" to host as given.
    void setHost(const std::string& host);
    // Sets "Host" to host, in "[" "]" when it is an IPv6 literal, followed by ":" and the port
    // unless the port is 80 or 443.
    void setHost(const std::string& host, std::uint16_t port);
    // "Host"; NotFoundException when there is none.
    const std::string& getHost() const;

    // "Authorization" / "Proxy-Authorization" as scheme, " ", authentication information.
    // The values are secrets: they are never logged.
    void setCredentials(const std::string& scheme, const std::string& authInfo);
    bool hasCredentials() const { return has(AUTHORIZATION); }
    void setProxyCredentials(const std::string& scheme, const std::string& authInfo);
    bool hasProxyCredentials() const { return has(PROXY_AUTHORIZATION); }
    void removeProxyCredentials() { erase(PROXY_AUTHORIZATION); }

    // Writes the request line and the header, ending with the empty line; writes nothing when
    // it throws InvalidArgumentException: "Invalid HTTP method" (not a token), "Invalid HTTP
    // request target" (empty, or a space or control character in it; the target is not shown,
    // its query may hold a secret), "Invalid HTTP version", or those of checkFields.
    void write(std::ostream& ostr) const override;
    // Reads a request line and header (the peer side; tests use it). Throws NoMessageException
    // at immediate end of input, MessageException "No HTTP request header", "Invalid HTTP
    // method", "URI too long", "Invalid HTTP version string", "Unterminated HTTP request
    // line", or those of MessageHeader::read.
    void read(std::istream& istr) override;

private:
    std::string _method = HTTP_GET;
    std::string _uri = "/";
};

} // namespace Tovra::Net

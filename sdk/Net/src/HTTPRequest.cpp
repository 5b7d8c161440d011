/*
 * Writes and parses HTTP request lines: method, target and version, followed by the header fields.
 * Writing checks every part before sending anything, then emits the start line, the fields and the
 * blank line that ends the header. Reading pulls the start line character by character from the
 * stream buffer, with a length limit on each word. It then hands the rest to the header reader,
 * and stores the parsed values only once everything has been read.
 */
#include "Tovra/HTTPRequest.h"

#include "StartLineReading.h"
#include "WireText.h"
#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <istream>
#include <ostream>

namespace Tovra::Net {

const std::string HTTPRequest::HTTP_GET = "GET";
const std::string HTTPRequest::HTTP_HEAD = "HEAD";
const std::string HTTPRequest::HTTP_PUT = "PUT";
const std::string HTTPRequest::HTTP_POST = "POST";
const std::string HTTPRequest::HTTP_PATCH = "PATCH";
const std::string HTTPRequest::HTTP_OPTIONS = "OPTIONS";
const std::string HTTPRequest::HTTP_DELETE = "DELETE";
const std::string HTTPRequest::HTTP_TRACE = "TRACE";
const std::string HTTPRequest::HTTP_CONNECT = "CONNECT";
const std::string HTTPRequest::HOST = "Host";
const std::string HTTPRequest::AUTHORIZATION = "Authorization";
const std::string HTTPRequest::PROXY_AUTHORIZATION = "Proxy-Authorization";

namespace {

constexpr int eof = std::char_traits<char>::eof();
// Upper bounds on each start-line word, enforced by readToken while reading.
constexpr std::size_t MAX_METHOD_LENGTH = 32;
constexpr std::size_t MAX_URI_LENGTH = 16384;
constexpr std::size_t MAX_VERSION_LENGTH = 8;

// Collects characters up to white space; false when more than limit come first.
bool readToken(std::streambuf& buf, int& ch, std::string& token, std::size_t limit)
{
    // Stops at white space or the end of input and leaves ch on that delimiter for the caller to
    // inspect.
    while (ch != eof && !isSpace(ch)) {
        // The check runs before appending, so exactly limit characters pass and one more fails;
        // with limit 8, "HTTP/1.1" is accepted.
        if (token.size() == limit) return false;
        token += char(ch);
        ch = buf.sbumpc();
    }
    return true;
}

} // namespace

HTTPRequest::HTTPRequest(const std::string& method, const std::string& uri) : _method(method), _uri(uri)
{
}

HTTPRequest::HTTPRequest(const std::string& method, const std::string& uri, const std::string& version)
    : HTTPMessage(version), _method(method), _uri(uri)
{
}

void HTTPRequest::setHost(const std::string& host)
{
    set(HOST, host);
}

void HTTPRequest::setHost(const std::string& host, std::uint16_t port)
{
    std::string value = bracketIPv6(host);
    // The port goes after a colon unless it is 80 or 443, whatever the scheme; port 8080 adds
    // ":8080".
    if (port != 80 && port != 443) value += ":" + std::to_string(port);
    setHost(value);
}

const std::string& HTTPRequest::getHost() const
{
    return get(HOST);
}

void HTTPRequest::setCredentials(const std::string& scheme, const std::string& authInfo)
{
    set(AUTHORIZATION, scheme + " " + authInfo);
}

void HTTPRequest::setProxyCredentials(const std::string& scheme, const std::string& authInfo)
{
    set(PROXY_AUTHORIZATION, scheme + " " + authInfo);
}

void HTTPRequest::write(std::ostream& ostr) const
{
    // All checks run before any output, so an invalid request writes nothing to the stream.
    if (!isToken(_method)) throw InvalidArgumentException("Invalid HTTP method", printable(_method));
    if (!isStartLineWord(_uri)) throw InvalidArgumentException("Invalid HTTP request target");
    if (!isStartLineWord(getVersion())) throw InvalidArgumentException("Invalid HTTP version", printable(getVersion()));
    checkFields();
    ostr << _method << " " << _uri << " " << getVersion() << "\r\n";
    HTTPMessage::write(ostr);
    ostr << "\r\n";
}

void HTTPRequest::read(std::istream& istr)
{
    std::streambuf& buf = *istr.rdbuf();
    int ch = buf.sbumpc();
    // No byte at all is reported apart from malformed input, so callers can tell a closed
    // connection from bad data.
    if (ch == eof) throw NoMessageException();
    skipLeadingSpace(buf, ch, "HTTP request line");
    if (ch == eof) throw MessageException("No HTTP request header");
    std::string method, uri, version;
    if (!readToken(buf, ch, method, MAX_METHOD_LENGTH)) throw MessageException("Invalid HTTP method");
    skipBlanks(buf, ch);
    if (!readToken(buf, ch, uri, MAX_URI_LENGTH)) throw MessageException("URI too long");
    skipBlanks(buf, ch);
    if (!readToken(buf, ch, version, MAX_VERSION_LENGTH)) throw MessageException("Invalid HTTP version string");
    // A bare LF is accepted as the line end as well as CRLF.
    if (ch == '\r') ch = buf.sbumpc();
    // Blanks after the version, or a missing line end, leave ch off the newline and end up here.
    if (ch != '\n' || method.empty() || uri.empty()) throw MessageException("Unterminated HTTP request line");
    // The fields are read before the members are assigned, so a failure anywhere leaves the
    // request's previous start line in place.
    MessageHeader::read(istr);
    _method = method;
    _uri = uri;
    setVersion(version);
}

} // namespace Tovra::Net

#include "HTTPTestSupport.h"

#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::PiecewiseStreamBuf;

TEST(HTTPMessageTest, ContentLengthAndTransferEncoding)
{
    HTTPRequest request;
    EXPECT_EQ(request.getContentLength64(), HTTPMessage::UNKNOWN_CONTENT_LENGTH);
    request.setContentLength(1024);
    EXPECT_EQ(request.get("Content-Length"), "1024");
    request.set("content-length", "1,048,576");
    EXPECT_EQ(request.getContentLength64(), 1048576);
    request.setContentLength(-1);
    EXPECT_FALSE(request.hasContentLength());
    request.set("Content-Length", "many");
    EXPECT_THROW(request.getContentLength64(), SyntaxException);

    EXPECT_EQ(request.getTransferEncoding(), "identity");
    request.set("Transfer-Encoding", "Chunked");
    EXPECT_TRUE(request.getChunkedTransferEncoding());
    request.setChunkedTransferEncoding(false);
    EXPECT_FALSE(request.has("Transfer-Encoding"));
    request.setChunkedTransferEncoding(true);
    EXPECT_EQ(request.get("Transfer-Encoding"), "chunked");
}

TEST(HTTPMessageTest, KeepAliveFollowsConnectionThenVersion)
{
    struct Case {
        std::string version;
        const char* connection; // nullptr: no field
        bool keepAlive;
    };
    const Case cases[] = {
        {"HTTP/1.1", nullptr, true},   {"HTTP/1.0", nullptr, false},    {"HTTP/1.1", "close", false},
        {"HTTP/1.1", "CLOSE", false},  {"HTTP/1.0", "Keep-Alive", true}, {"HTTP/1.0", "Upgrade", true},
    };
    for (const auto& c : cases) {
        HTTPResponse response(c.version, 200, "OK");
        if (c.connection) response.set("Connection", c.connection);
        EXPECT_EQ(response.getKeepAlive(), c.keepAlive) << c.version << " " << (c.connection ? c.connection : "-");
    }
    HTTPRequest request;
    request.setKeepAlive(true);
    EXPECT_EQ(request.get("Connection"), "Keep-Alive");
    request.setKeepAlive(false);
    EXPECT_EQ(request.get("Connection"), "Close");
}

TEST(HTTPRequestTest, HostValueBracketsIPv6AndDropsTheWellKnownPorts)
{
    const std::tuple<std::string, std::uint16_t, std::string> cases[] = {
        {"::1", 8443, "[::1]:8443"},          {"::1", 443, "[::1]"},
        {"example.com", 443, "example.com"},   {"example.com", 80, "example.com"},
        {"example.com", 8080, "example.com:8080"}, {"127.0.0.1", 1, "127.0.0.1:1"},
        {"[fe80::1]", 81, "[fe80::1]:81"},
    };
    for (const auto& [host, port, value] : cases) {
        HTTPRequest request;
        request.setHost(host, port);
        EXPECT_EQ(request.getHost(), value);
    }
}

TEST(HTTPRequestTest, WireFormRoundTrip)
{
    HTTPRequest request("POST", "/tunnel?x=1", HTTPMessage::HTTP_1_1);
    request.setHost("relay.example", 8443);
    request.setProxyCredentials("Basic", "dXNlcjpwYXNz");
    request.setContentLength(0);
    std::ostringstream ostr;
    request.write(ostr);
    EXPECT_EQ(ostr.str(), "POST /tunnel?x=1 HTTP/1.1\r\nHost: relay.example:8443\r\n"
                          "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nContent-Length: 0\r\n\r\n");

    std::istringstream istr(ostr.str());
    HTTPRequest back;
    back.read(istr);
    EXPECT_EQ(back.getMethod(), "POST");
    EXPECT_EQ(back.getURI(), "/tunnel?x=1");
    EXPECT_EQ(back.getVersion(), "HTTP/1.1");
    EXPECT_EQ(back.get("Proxy-Authorization"), "Basic dXNlcjpwYXNz");
}

TEST(HTTPRequestTest, StartLineWithControlCharactersOrSpacesIsRefused)
{
    struct Case {
        const char* what;
        std::string method, uri, version;
    };
    const Case cases[] = {
        {"CR LF in the URI", "GET", "/x HTTP/1.1\r\nX-Injected: 1\r\nX-Rest:", "HTTP/1.1"},
        {"LF in the URI", "GET", "/x\ny", "HTTP/1.1"},
        {"space in the URI", "GET", "/a b", "HTTP/1.1"},
        {"empty URI", "GET", "", "HTTP/1.1"},
        {"CR LF in the method", "GET\r\n", "/", "HTTP/1.1"},
        {"space in the method", "GET /evil", "/", "HTTP/1.1"},
        {"CR LF in the version", "GET", "/", "HTTP/1.1\r\nX-Injected: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HTTPRequest request(c.method, c.uri, c.version);
        request.setHost("relay.example");
        std::ostringstream ostr;
        EXPECT_THROW(request.write(ostr), InvalidArgumentException);
        EXPECT_EQ(ostr.str(), "");
    }
    HTTPRequest fine("CONNECT", "[::1]:8443", HTTPMessage::HTTP_1_1);
    std::ostringstream ostr;
    fine.write(ostr);
    EXPECT_EQ(ostr.str(), "CONNECT [::1]:8443 HTTP/1.1\r\n\r\n");

    // The server side writes by the same rule.
    HTTPResponse response(HTTPMessage::HTTP_1_1, 101, "Switching\r\nSet-Cookie: x=1");
    std::ostringstream responseText;
    EXPECT_THROW(response.write(responseText), InvalidArgumentException);
    EXPECT_EQ(responseText.str(), "");
}

namespace {

std::string parseResponse(std::streambuf& buf)
{
    std::istream istr(&buf);
    HTTPResponse response;
    try {
        response.read(istr);
    } catch (const Exception& e) {
        return e.displayText();
    }
    std::string out = response.getVersion() + "|" + std::to_string(response.getStatus()) + "|" + response.getReason();
    for (const auto& [name, value] : response) out += "|" + name + "=" + value;
    std::string rest;
    for (int c; (c = buf.sbumpc()) != std::char_traits<char>::eof();) rest += char(c);
    return out + "|rest=" + rest;
}

// Whole, one byte per read, and split at every offset must agree.
std::string parseResponseEverySplit(const std::string& input)
{
    PiecewiseStreamBuf whole(input, {});
    std::string expected = parseResponse(whole);
    PiecewiseStreamBuf bytes = PiecewiseStreamBuf::oneByOne(input);
    EXPECT_EQ(parseResponse(bytes), expected) << "one byte at a time";
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        PiecewiseStreamBuf split(input, {cut});
        EXPECT_EQ(parseResponse(split), expected) << "split at " << cut;
    }
    return expected;
}

} // namespace

TEST(HTTPResponseTest, StatusLineAndHeaderWhereverTheInputIsSplit)
{
    const std::string reason512(512, 'r');
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", "HTTP/1.1|200|OK|Content-Length=2|rest=hi"},
        {"\r\n\r\nHTTP/1.0 404 Not Found\n\n", "HTTP/1.0|404|Not Found|rest="},
        {"HTTP/1.1 101\r\nUpgrade: websocket\r\n\r\n\x82\x00", "HTTP/1.1|101||Upgrade=websocket|rest=\x82"},
        {"HTTP/1.1  204   No  Content \r\n\r\n", "HTTP/1.1|204|No  Content |rest="},
        {"HTTP/1.1 200 " + reason512 + "\r\n\r\n", "HTTP/1.1|200|" + reason512 + "|rest="},
        {"", "No message received"},
        {" \r\n\t", "Malformed message: No HTTP response header"},
        {std::string(1024, '\n') + "HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1|200|OK|rest="},
        {std::string(1025, '\r') + "HTTP/1.1 200 OK\r\n\r\n",
         "Malformed message: Too much white space before the HTTP response line"},
        {"HTTP/1.1" + std::string(1025, ' ') + "200 OK\r\n\r\n", "Malformed message: Invalid HTTP status code"},
        {"HTTP/1.1x 200 OK\r\n\r\n", "Malformed message: Invalid HTTP version string"},
        {"HTTP/1.1", "Malformed message: Invalid HTTP version string"},
        {"HTTP/1.1 2000 OK\r\n\r\n", "Malformed message: Invalid HTTP status code"},
        {"HTTP/1.1 2x0 OK\r\n\r\n", "Malformed message: Invalid HTTP status code"},
        {"HTTP/1.1 20 OK\r\n\r\n", "Malformed message: Invalid HTTP status code"},
        {"SSH-2.0-OpenSSH_9.2p1 Debian\r\n", "Malformed message: Invalid HTTP version string"},
        {"garbage\r\n\r\n", "Malformed message: Invalid HTTP status code"},
        {"HTTP/1.1 200 " + reason512 + "r\r\n\r\n", "Malformed message: HTTP reason string too long"},
        {"HTTP/1.1 200 OK", "Malformed message: Unterminated HTTP response line"},
        {"HTTP/1.1 200 OK\rX", "Malformed message: Unterminated HTTP response line"},
        {"HTTP/1.1 200 OK\r\n" + std::string(257, 'n') + ": v\r\n\r\n",
         "Malformed message: Field name too long/no colon found"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(parseResponseEverySplit(input), expected) << input;
}

TEST(HTTPResponseTest, BadStreamIsRefused)
{
    std::istringstream istr("HTTP/1.1 200 OK\r\n\r\n");
    istr.setstate(std::ios::badbit);
    HTTPResponse response;
    try {
        response.read(istr);
        FAIL() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.displayText(), "Net Exception: Error reading HTTP response header");
    }
}

TEST(HTTPResponseTest, ReasonTableAndWireForm)
{
    EXPECT_EQ(HTTPResponse(404).getReason(), "Not Found");
    EXPECT_EQ(HTTPResponse(407).getReason(), "Proxy Authentication Required");
    EXPECT_EQ(HTTPResponse(101).getReason(), "Switching Protocols");
    EXPECT_EQ(HTTPResponse::getReasonForStatus(599), "???");

    HTTPResponse response(HTTPMessage::HTTP_1_1, 200, "Connection established");
    response.set("Proxy-Agent", "test");
    std::ostringstream ostr;
    response.write(ostr);
    EXPECT_EQ(ostr.str(), "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n");
}

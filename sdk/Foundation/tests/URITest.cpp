#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/URI.h"

#include <gtest/gtest.h>

using namespace Tovra;

TEST(URITest, ComponentsOfTunnelLinksAndServerURIs)
{
    struct {
        const char* text;
        const char* scheme; const char* userInfo; const char* host; unsigned port; unsigned specifiedPort;
        const char* path; const char* query; const char* fragment; const char* authority;
    } cases[] = {
        {"QUORVAN+WSS://Server.Example.COM/?app=ssh&port=22", "quorvan+wss", "", "server.example.com", 0, 0, "/",
         "app=ssh&port=22", "", "server.example.com"},
        {"quorvan+wss://host:8443?port=22", "quorvan+wss", "", "host", 8443, 8443, "", "port=22", "", "host:8443"},
        {"quorvan+wss://host:8,443/", "quorvan+wss", "", "host", 8443, 8443, "/", "", "", "host:8443"},
        {"quorvan+wss://host:/", "quorvan+wss", "", "host", 0, 0, "/", "", "", "host"},
        {"quorvan+wss://u:p@[FE80::1]:444/x#frag", "quorvan+wss", "u:p", "fe80::1", 444, 444, "/x", "", "frag",
         "u:p@[fe80::1]:444"},
        {"https://[::1]/", "https", "", "::1", 443, 0, "/", "", "", "[::1]"},
        {"https://h:443/", "https", "", "h", 443, 443, "/", "", "", "h"},
        {"http://h", "http", "", "h", 80, 0, "", "", "", "h"},
        {"wss://h/", "wss", "", "h", 443, 0, "/", "", "", "h"},
        {"ws://h/", "ws", "", "h", 80, 0, "/", "", "", "h"},
        {"http://a%20b@h/p%20q?x=%zz#%41", "http", "a%20b", "h", 80, 0, "/p q", "x=%zz", "A", "a%20b@h"},
        {"mailto:someone@example.org", "mailto", "", "", 0, 0, "someone@example.org", "", "", ""},
        {"/relative/path?q", "", "", "", 0, 0, "/relative/path", "q", "", ""},
        {"host/x:y", "", "", "", 0, 0, "host/x:y", "", "", ""},
        {"//h:81", "", "", "h", 81, 81, "", "", "", "h:81"},
        {"quorvan+wss://", "quorvan+wss", "", "", 0, 0, "", "", "", ""},
        {"quorvan+wss:?port=22", "quorvan+wss", "", "", 0, 0, "", "port=22", "", ""},
    };
    for (const auto& c : cases) {
        const URI uri(c.text);
        EXPECT_EQ(uri.getScheme(), c.scheme) << c.text;
        EXPECT_EQ(uri.getUserInfo(), c.userInfo) << c.text;
        EXPECT_EQ(uri.getHost(), c.host) << c.text;
        EXPECT_EQ(uri.getPort(), c.port) << c.text;
        EXPECT_EQ(uri.getSpecifiedPort(), c.specifiedPort) << c.text;
        EXPECT_EQ(uri.getPath(), c.path) << c.text;
        EXPECT_EQ(uri.getRawQuery(), c.query) << c.text;
        EXPECT_EQ(uri.getFragment(), c.fragment) << c.text;
        EXPECT_EQ(uri.getAuthority(), c.authority) << c.text;
        EXPECT_EQ(uri.isRelative(), *c.scheme == 0) << c.text;
    }
}

TEST(URITest, SyntaxErrorsCarryTheirMessages)
{
    struct { const char* text; const char* message; } cases[] = {
        {"quorvan+wss:", "URI scheme must be followed by authority or path"},
        {"quorvan+wss://[::1/?port=22", "unterminated IPv6 address"},
        {"quorvan+wss://[::1", "unterminated IPv6 address"},
        {"quorvan+wss://[::1]x/", "unexpected characters after IPv6 address: x"},
        {"quorvan+wss://host:0/", "bad or invalid port number"},
        {"quorvan+wss://host:70000/", "bad or invalid port number"},
        {"quorvan+wss://host:65536/", "bad or invalid port number"},
        {"quorvan+wss://host:-1/", "bad or invalid port number"},
        {"quorvan+wss://host:80x/", "bad or invalid port number"},
        {"quorvan+wss://host:8,,443/", "bad or invalid port number"},
        {"quorvan+wss://[::1]:99999/", "bad or invalid port number"},
        {"quorvan+wss://host/a%", "URI encoding: no hex digit following percent sign"},
        {"quorvan+wss://host/a%4", "URI encoding: two hex digits must follow percent sign"},
        {"quorvan+wss://host/a%g1", "URI encoding: not a hex digit"},
        {"quorvan+wss://host/a%1g", "URI encoding: not a hex digit"},
        {"quorvan+wss://host/#%", "URI encoding: no hex digit following percent sign"},
    };
    for (const auto& c : cases) {
        try {
            URI uri(c.text);
            ADD_FAILURE() << c.text;
        } catch (const URISyntaxException& exc) {
            EXPECT_EQ(exc.message(), c.message) << c.text;
            EXPECT_STREQ(exc.name(), "Bad URI syntax");
        }
    }
    EXPECT_EQ(URI("quorvan+wss://host:65535/").getPort(), 65535);
    EXPECT_EQ(URI("quorvan+wss://host:1/").getPort(), 1);
}

TEST(URITest, QueryParametersDecodePlusThenEscapes)
{
    const URI uri("quorvan+wss://h/?app=ssh&user=john+doe&user2=jane%20doe&x&lit=a%2Bb&k=v=w&&app=vnc&jwt=");
    const URI::QueryParameters expected = {
        {"app", "ssh"}, {"user", "john doe"}, {"user2", "jane doe"}, {"x", ""}, {"lit", "a+b"},
        {"k", "v=w"}, {"app", "vnc"}, {"jwt", ""},
    };
    EXPECT_EQ(uri.getQueryParameters(), expected);
    EXPECT_EQ(URI("h?user=a+b").getQueryParameters(false), (URI::QueryParameters{{"user", "a+b"}}));
    EXPECT_TRUE(URI("http://h/").getQueryParameters().empty());
}

TEST(URITest, PortParametersReadWithTheNumberParser)
{
    // The link's "port" and "lport" go through the one number syntax after query decoding, which
    // turns a literal "+" into a space: "+22" must still read as 22, and "%2B22" as well.
    const auto portOf = [](const std::string& query) {
        const URI::QueryParameters params = URI("quorvan+wss://h/?" + query).getQueryParameters();
        unsigned value = 0;
        const bool ok = params.size() == 1 && NumberParser::tryParseUnsigned(params[0].second, value);
        return ok && value >= 1 && value <= 65535 ? value : 0u;
    };
    struct { const char* query; unsigned port; } cases[] = {
        {"port=22", 22}, {"port=8,080", 8080}, {"port=+22", 22}, {"port=++22", 22}, {"port=%2B22", 22},
        {"port=%2022", 22}, {"port=65535", 65535}, {"port=22x", 0}, {"port=-22", 0}, {"port=0", 0},
        {"port=70000", 0}, {"port=4294967318", 0}, {"port=", 0}, {"port", 0}, {"port=%2B%2B22", 0},
        {"port=2%202", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(portOf(c.query), c.port) << c.query;
}

TEST(URITest, BadEscapesInTheQueryFailWhenTheParametersAreRead)
{
    struct { const char* query; const char* message; } cases[] = {
        {"user=%", "URI encoding: no hex digit following percent sign"},
        {"user=a%2", "URI encoding: two hex digits must follow percent sign"},
        {"us%zzer=a", "URI encoding: not a hex digit"},
    };
    for (const auto& c : cases) {
        const URI uri(std::string("quorvan+wss://h/?") + c.query);
        try {
            uri.getQueryParameters();
            ADD_FAILURE() << c.query;
        } catch (const URISyntaxException& exc) {
            EXPECT_EQ(exc.message(), c.message) << c.query;
        }
    }
}

TEST(URITest, ServerURIBuiltFromALinksAuthority)
{
    // The tunnel reuses the link's authority under "https": a port in it is the HTTPS port.
    const URI link("quorvan+wss://Admin@Relay.Example:8443/?port=22");
    const URI server("https", link.getAuthority(), "/");
    EXPECT_EQ(server.getHost(), "relay.example");
    EXPECT_EQ(server.getUserInfo(), "Admin");
    EXPECT_EQ(server.getPort(), 8443);
    EXPECT_EQ(server.toString(), "https://Admin@relay.example:8443/");
    const URI plain("https", URI("quorvan+wss://[::1]").getAuthority(), "/");
    EXPECT_EQ(plain.getHost(), "::1");
    EXPECT_EQ(plain.getPort(), 443);
    EXPECT_THROW(URI("https", "h:0", "/"), URISyntaxException);
}

TEST(URITest, EncodedFormsForRequestLinesAndText)
{
    const URI uri("http://h/a%20b%3Fc?x=1%202#f%23g");
    EXPECT_EQ(uri.getPath(), "/a b?c");
    EXPECT_EQ(uri.getPathAndQuery(), "/a%20b%3Fc?x=1%202#f%23g");
    EXPECT_EQ(URI("http://h").getPathAndQuery(), "/");
    EXPECT_EQ(URI("http://h?q").getPathAndQuery(), "/?q");

    std::string out = "x";
    URI::encode("a b/\xc3\xa9\x01\"", "/", out);
    EXPECT_EQ(out, "xa%20b%2F%C3%A9%01%22");
    std::string decoded = "y";
    URI::decode("%41+%2b", decoded, true);
    EXPECT_EQ(decoded, "yA +");
}

TEST(URITest, ToStringReadsBackToTheSameComponents)
{
    for (const char* text : {"QUORVAN+WSS://u@H:8443/p%20q?a=b+c#f", "http://h:80/", "https://[::1]:8443",
                             "a%3Ab/c", "s:%2F%2Fx", "s://", "//h", "/p?q", "mailto:x@y", "#%25"}) {
        const URI uri(text);
        const URI again(uri.toString());
        EXPECT_EQ(again.getScheme(), uri.getScheme()) << text << " -> " << uri.toString();
        EXPECT_EQ(again.getUserInfo(), uri.getUserInfo()) << text;
        EXPECT_EQ(again.getHost(), uri.getHost()) << text;
        EXPECT_EQ(again.getPort(), uri.getPort()) << text;
        EXPECT_EQ(again.getPath(), uri.getPath()) << text << " -> " << uri.toString();
        EXPECT_EQ(again.getRawQuery(), uri.getRawQuery()) << text;
        EXPECT_EQ(again.getFragment(), uri.getFragment()) << text;
    }
    EXPECT_EQ(URI("HTTP://H:80/").toString(), "http://h/");
    EXPECT_TRUE(URI().empty());
    EXPECT_FALSE(URI("x").empty());
}

TEST(URITest, ToStringWithoutUserInfoLeavesOnlyTheCredentialsOut)
{
    const std::pair<const char*, const char*> cases[] = {
        {"wss://user:secret@relay.example:8443/t?x=1#f", "wss://relay.example:8443/t?x=1#f"},
        {"https://u:p%40ss@[::1]:8443", "https://[::1]:8443"},
        {"//u:p@h/p", "//h/p"},
        {"s://u@", "s://"},
        {"http://@h/", "http://h/"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(URI(text).toStringWithoutUserInfo(), expected) << text;
    // Without user information it is toString, whatever else the URI holds.
    for (const char* text : {"QUORVAN+WSS://H:8443/p%20q?a=b+c#f", "mailto:x@y", "a%3Ab/c", "s://", "/p?q", "#%25"})
        EXPECT_EQ(URI(text).toStringWithoutUserInfo(), URI(text).toString()) << text;
}

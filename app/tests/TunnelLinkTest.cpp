#include "TunnelLink.h"

#include "Tovra/Exception.h"

#include <gtest/gtest.h>

using Quorvex::parseLinkPort;
using Quorvex::parseTunnelLink;

TEST(TunnelLinkTest, PortValuesFollowTheOneNumberRule)
{
    const struct {
        const char* text;
        std::uint16_t port;
    } cases[] = {{"22", 22},   {"8,080", 8080}, {"+22", 22},   {"  22", 22}, {"22x", 0},         {"-22", 0},
                 {"0", 0},     {"70000", 0},    {"65535", 65535}, {"65536", 0}, {"", 0},          {"++22", 0},
                 {"0x16", 0},  {"4294967296", 0}, {"22 ", 0}};
    for (const auto& c : cases) EXPECT_EQ(parseLinkPort(c.text), c.port) << c.text;
}

TEST(TunnelLinkTest, ReadsTheQueryAndRebuildsTheAuthority)
{
    const struct {
        const char* link;
        const char* host;
        const char* app;
        std::uint16_t port;
        const char* user;
    } cases[] = {
        {"quorvan+wss://Server.Example.com/?app=ssh&port=22", "server.example.com", "ssh", 22, ""},
        {"QUORVAN+WSS://server/?app=ssh&port=22", "server", "ssh", 22, ""},
        {"quorvan+wss://server:8443/x?app=ssh&app=vnc&port=5900", "server:8443", "vnc", 5900, ""},
        {"quorvan+wss://[2001:DB8::1]:8443/?port=22", "[2001:db8::1]:8443", "", 22, ""},
        {"quorvan+wss://user@server:8443/?port=22", "server:8443", "", 22, ""},
        {"quorvan+wss://server/?user=a+b%20c&port=%2B22", "server", "", 22, "a b c"},
        {"quorvan+wss://server/?port=22x&app=telnet", "server", "telnet", 0, ""},
        {"quorvan+wss://server/?port=8,080#frag", "server", "", 8080, ""},
    };
    for (const auto& c : cases) {
        const auto link = parseTunnelLink(c.link);
        ASSERT_TRUE(link) << c.link;
        EXPECT_EQ(link->host, c.host) << c.link;
        EXPECT_EQ(link->app, c.app) << c.link;
        EXPECT_EQ(link->port, c.port) << c.link;
        EXPECT_EQ(link->user, c.user) << c.link;
    }
}

TEST(TunnelLinkTest, TokenAndLocalPort)
{
    const auto link = parseTunnelLink("quorvan+wss://s/?jwt=a.b.c&lport=5000&port=22&other=1");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->jwt, "a.b.c");
    EXPECT_EQ(link->lport, 5000);
}

TEST(TunnelLinkTest, HostileValuesStayData)
{
    const auto link = parseTunnelLink("quorvan+wss://s/?user=%22a%22%3B%20rm%20-rf%20~%0A%24(id)%26&port=22");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->user, "\"a\"; rm -rf ~\n$(id)&");
}

TEST(TunnelLinkTest, OtherSchemesAreIgnoredAndMalformedLinksThrow)
{
    EXPECT_FALSE(parseTunnelLink("https://server/?port=22"));
    EXPECT_FALSE(parseTunnelLink("quorvan+ws://server/?port=22"));
    const char* malformed[] = {"quorvan+wss:", "quorvan+wss://[::1/?port=22", "quorvan+wss://s:70000/?port=22",
                               "quorvan+wss://s/?port=%2", "quorvan+wss://s/?port=%zz"};
    for (const char* text : malformed) EXPECT_THROW(parseTunnelLink(text), Tovra::URISyntaxException) << text;
}

TEST(TunnelLinkTest, LinksThatDisguiseOrLackTheirServerAreRefused)
{
    const struct {
        const char* link;
        const char* says; // a part of the refusal; empty: the link may be used
    } cases[] = {
        {"quorvan+wss://login.corp.example.com-----@evil.example/?port=22", "\"evil.example\""},
        {"quorvan+wss://user:secret@server/?port=22", "in front of the server's name"},
        {"quorvan+wss:///?app=ssh&port=22", "it names no server"},
        {"quorvan+wss://?port=22", "it names no server"},
        {"quorvan+wss://bad%0Ahost/?port=22", "\"bad%0ahost\" is not a valid server name"},
        {"quorvan+wss://bad host/?port=22", "not a valid server name"},
        {"quorvan+wss://a&b.example/?port=22", "not a valid server name"},
        {"quorvan+wss://-lead.example/?port=22", "not a valid server name"},
        {"quorvan+wss://a..b/?port=22", "not a valid server name"},
        {"quorvan+wss://under_score.example/?port=22", "not a valid server name"},
        {"quorvan+wss://256.1.2.3/?port=22", "not a valid server name"},
        {"quorvan+wss://[fe80::1%25eth0]/?port=22", "not a valid server name"},
        {"quorvan+wss://s/?port=22&jwt=tok%0D%0AX-Injected:%201", "access token contains control characters"},
        {"quorvan+wss://s/?port=22&jwt=tok%09", "access token contains control characters"},
        {"quorvan+wss://gw.corp.example.com/?port=22&jwt=a.b-c_d", ""},
        {"quorvan+wss://gw.corp.example.com./?port=22", ""},
        {"quorvan+wss://10.0.0.1:8443/?port=22", ""},
        {"quorvan+wss://[2001:db8::1]/?port=22", ""},
        {"quorvan+wss://xn--bcher-kva.example/?port=22", ""},
    };
    for (const auto& c : cases) {
        const auto link = parseTunnelLink(c.link);
        ASSERT_TRUE(link) << c.link;
        const std::string refusal = Quorvex::linkRefusal(*link);
        if (*c.says == '\0') {
            EXPECT_EQ(refusal, "") << c.link;
        } else {
            EXPECT_NE(refusal.find(c.says), std::string::npos) << c.link << ": " << refusal;
            EXPECT_EQ(refusal.find('\n'), std::string::npos) << c.link;
        }
    }
}

TEST(TunnelLinkTest, HostNamesFollowTheDnsRules)
{
    EXPECT_TRUE(Quorvex::isValidHostName(std::string(63, 'a') + ".example"));
    EXPECT_FALSE(Quorvex::isValidHostName(std::string(64, 'a') + ".example"));
    std::string longest;
    while (longest.size() < 253) longest += longest.empty() ? "a" : ".a";
    EXPECT_TRUE(Quorvex::isValidHostName(longest));
    EXPECT_FALSE(Quorvex::isValidHostName(longest + "a"));
    EXPECT_FALSE(Quorvex::isValidHostName(""));
    EXPECT_FALSE(Quorvex::isValidHostName("."));
    EXPECT_FALSE(Quorvex::isValidHostName("tail-.example"));
    EXPECT_TRUE(Quorvex::isValidHostName("1password.example"));
}

TEST(TunnelLinkTest, TheServerIsShownWithItsPortUnlessItIs443)
{
    const std::pair<const char*, const char*> cases[] = {
        {"quorvan+wss://server:443/?port=22", "server"},
        {"quorvan+wss://server:8443/?port=22", "server:8443"},
        {"quorvan+wss://[::1]:443/?port=22", "[::1]"},
    };
    for (const auto& [text, host] : cases) EXPECT_EQ(parseTunnelLink(text)->host, host) << text;
}

TEST(TunnelLinkTest, TokenSpansCoverEveryTokenValueAndNothingElse)
{
    const std::string link = "quorvan+wss://s/?jwt=abc&port=22&j%77t=second&jwt&jwtx=no#jwt=frag";
    const auto spans = Quorvex::tokenSpans(link);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(link.substr(spans[0].first, spans[0].second), "abc");
    EXPECT_EQ(link.substr(spans[1].first, spans[1].second), "second");
    EXPECT_TRUE(Quorvex::tokenSpans("--install").empty());
    EXPECT_TRUE(Quorvex::tokenSpans("quorvan+wss://s/?port=22").empty());
}

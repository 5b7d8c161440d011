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

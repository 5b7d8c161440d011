#include "Tovra/ProxyBypass.h"

#include <gtest/gtest.h>

using namespace Tovra::Net;

TEST(ProxyBypassTest, EntriesOfEverySource)
{
    const struct {
        const char* list;
        const char* host;
        std::uint16_t port;
        bool bypass;
    } cases[] = {
        {"", "127.0.0.1", 443, false},
        {" ; , ", "localhost", 443, false},
        {"*", "anything.example", 443, true},
        // "ProxyOverride": separators, "<local>", wildcards, exact names.
        {"<local>", "intranet", 443, true},
        {"<local>", "intranet.corp", 443, false},
        {"<local>", "::1", 443, false},
        {"<-loopback>", "127.0.0.1", 443, false},
        {"a.example;*.corp.example", "www.CORP.example", 443, true},
        {"a.example,*.corp.example", "corp.example", 443, false},
        {"a.example *.corp.example", "a.corp.example.evil.net", 443, false},
        {"10.*", "10.1.2.3", 443, true},
        {"10.*", "110.1.2.3", 443, false},
        {"*relay*", "my-relay-1.example", 443, true},
        {"exact.example.com", "Exact.Example.Com.", 443, true},
        {"exact.example.com", "sub.exact.example.com", 443, false},
        {"exact.example.com", "exactXexample.com", 443, false},
        // Leading dots: the domain and everything below it.
        {".example.org", "example.org", 443, true},
        {".example.org", "www.example.org", 443, true},
        {".example.org", "badexample.org", 443, false},
        // Addresses and ranges, compared as addresses.
        {"::1", "[0:0::1]", 443, true},
        {"[::1]", "::1", 443, true},
        {"127.0.0.1", "127.0.0.2", 443, false},
        {"10.0.0.0/8", "10.200.3.4", 443, true},
        {"10.0.0.0/8", "11.0.0.1", 443, false},
        {"10.0.0.0/8", "10.example", 443, false},
        {"192.168.1.0/24", "192.168.1.77", 443, true},
        {"192.168.1.0/24", "192.168.2.1", 443, false},
        {"0.0.0.0/0", "203.0.113.9", 443, true},
        {"fd00::/8", "[fd12:3456::1]", 443, true},
        {"fd00::/8", "fe80::1", 443, false},
        {"fd00::/8", "10.0.0.1", 443, false},
        {"10.0.0.0/33", "10.0.0.1", 443, false},
        {"10.0.0.0/x", "10.0.0.1", 443, false},
        // Ports: only that port.
        {"relay.example:8443", "relay.example", 8443, true},
        {"relay.example:8443", "relay.example", 443, false},
        {"[::1]:8443", "::1", 8443, true},
        {"[::1]:8443", "::1", 443, false},
        {"relay.example:x", "relay.example", 443, false},
        // A bad entry spoils nothing after it.
        {"[::1;relay.example", "relay.example", 443, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bypassesProxy(c.list, c.host, c.port), c.bypass) << "\"" << c.list << "\" / " << c.host << ":" << c.port;
}

TEST(ProxyBypassTest, NoProxyNamesCoverTheirDomain)
{
    EXPECT_EQ(bypassListFromNoProxy("localhost, .corp.example,10.0.0.0/8 ,::1,*,relay.example:8443"),
              ".localhost;.corp.example;10.0.0.0/8;::1;*;.relay.example:8443");
    const std::string list = bypassListFromNoProxy("example.com");
    EXPECT_TRUE(bypassesProxy(list, "example.com", 443));
    EXPECT_TRUE(bypassesProxy(list, "www.example.com", 443));
    EXPECT_FALSE(bypassesProxy(list, "notexample.com", 443));
}

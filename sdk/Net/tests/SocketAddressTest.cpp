/*
 * Checks SocketAddress through its public interface: text for IPv4 hosts, bracketed IPv6 hosts and
 * scoped IPv6 hosts, a round trip through the raw structure and its length, refusal of raw
 * structures whose length or family fits neither kind, host-name resolution, and equality and
 * ordering.
 */
#include "Tovra/NetException.h"
#include "Tovra/SocketAddress.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Net;

TEST(SocketAddressTest, Formats)
{
    // One row per address: the host text and port handed to the constructor, and the exact text
    // toString() must give back.
    struct Case {
        const char* host;
        std::uint16_t port;
        const char* text;
    } cases[] = {
        {"127.0.0.1", 8080, "127.0.0.1:8080"},
        {"::1", 22, "[::1]:22"},
        {"fe80::1%4", 443, "[fe80::1%4]:443"},
        {"", 0, "0.0.0.0:0"},
        {"10.1.2.3", 65535, "10.1.2.3:65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SocketAddress a(c.host, c.port);
        EXPECT_EQ(a.toString(), c.text);
        EXPECT_EQ(a.port(), c.port);
        EXPECT_EQ(a.host(), IPAddress(c.host));
        // The raw structure reads back as the same address.
        EXPECT_EQ(SocketAddress(a.addr(), a.length()), a);
    }
    EXPECT_EQ(SocketAddress().toString(), "0.0.0.0:0");
    EXPECT_EQ(SocketAddress(IPAddress(IPAddress::IPv6), 80).toString(), "[::]:80");
}

TEST(SocketAddressTest, RawStructureMustBeOneOfTheTwo)
{
    SocketAddress v4("1.2.3.4", 5);
    SocketAddress v6("::1", 5);
    EXPECT_EQ(v4.family(), IPAddress::IPv4);
    EXPECT_EQ(v6.family(), IPAddress::IPv6);
    // The loop below depends on this order: v4.length() + 1 lies between the two valid lengths,
    // and v6.length() + 1 lies past both.
    EXPECT_LT(v4.length(), v6.length());
    for (int length : {0, v4.length() - 1, v4.length() + 1, v6.length() + 1}) {
        SCOPED_TRACE(length);
        try {
            SocketAddress(v6.addr(), length);
            // Reached only when the constructor accepted a length it must refuse.
            FAIL();
        } catch (const InvalidArgumentException& e) {
            EXPECT_EQ(e.message(), "Invalid address length or family passed to SocketAddress()");
        }
    }
    // An IPv4 family in a structure of the IPv6 length is refused too.
    EXPECT_THROW(SocketAddress(v4.addr(), v6.length()), InvalidArgumentException);
}

TEST(SocketAddressTest, HostNamesResolveToTheirFirstAddress)
{
    SocketAddress a("localhost", 1234);
    EXPECT_TRUE(a.host().isLoopback());
    // localhost has an IPv4 address on every machine we run on, and IPv4 is preferred.
    EXPECT_EQ(a.toString(), "127.0.0.1:1234");
}

TEST(SocketAddressTest, EqualityAndOrder)
{
    EXPECT_EQ(SocketAddress("127.0.0.1", 80), SocketAddress(IPAddress("127.0.0.1"), 80));
    EXPECT_NE(SocketAddress("127.0.0.1", 80), SocketAddress("127.0.0.1", 81));
    EXPECT_LT(SocketAddress("127.0.0.1", 81), SocketAddress("127.0.0.2", 80));
    // Row 68 shows the host decides before the port (81 still sorts first); here every IPv4 host,
    // even the highest, sorts before the IPv6 wildcard.
    EXPECT_LT(SocketAddress("255.255.255.255", 80), SocketAddress("::", 1));
}

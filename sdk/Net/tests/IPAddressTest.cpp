/*
 * Checks IPAddress parsing and canonical formatting, refusal of malformed text, the wildcard and
 * loopback tests, construction from raw bytes and its errors, and equality and ordering. Each
 * parse case also feeds its formatted text back through the string constructor, so a formatter
 * change that makes text the parser refuses fails here.
 */
#include "Tovra/IPAddress.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;

namespace {

// One accepted input with its expected family, canonical text and scope; only the "%3" case
// carries a nonzero scope.
struct ParseCase {
    const char* text;
    IPAddress::Family family;
    const char* formatted;
    std::uint32_t scope;
};

} // namespace

TEST(IPAddressTest, ParsesAndFormats)
{
    // Empty and blank-padded text parses as the IPv4 wildcard, and hex digits come out in lower
    // case without leading zeros. Only the first run of two or more zero groups is compressed,
    // even where a later run is longer: "0:0:1::" becomes "::1:0:0:0:0:0", not "0:0:1::".
    // IPv4-mapped and IPv4-compatible forms keep their dotted tail.
    const ParseCase cases[] = {
        {"", IPAddress::IPv4, "0.0.0.0", 0},
        {" 0.0.0.0\t", IPAddress::IPv4, "0.0.0.0", 0},
        {"127.0.0.1", IPAddress::IPv4, "127.0.0.1", 0},
        {" 192.168.10.200 ", IPAddress::IPv4, "192.168.10.200", 0},
        {"255.255.255.255", IPAddress::IPv4, "255.255.255.255", 0},
        {"::", IPAddress::IPv6, "::", 0},
        {"::1", IPAddress::IPv6, "::1", 0},
        {"fe80::1%3", IPAddress::IPv6, "fe80::1%3", 3},
        {"2001:DB8:0:0:0:0:0:0001", IPAddress::IPv6, "2001:db8::1", 0},
        {"2001:db8:0:0:1:0:0:1", IPAddress::IPv6, "2001:db8::1:0:0:1", 0},  // the first run is shortened
        {"1:0:2:0:3:0:4:0", IPAddress::IPv6, "1:0:2:0:3:0:4:0", 0},        // single zero groups stay
        {"1:2:3:4:5:6:7:0", IPAddress::IPv6, "1:2:3:4:5:6:7:0", 0},
        {"0:0:1::", IPAddress::IPv6, "::1:0:0:0:0:0", 0},
        {"::ffff:192.168.1.2", IPAddress::IPv6, "::ffff:192.168.1.2", 0},
        {"::10.1.2.3", IPAddress::IPv6, "::10.1.2.3", 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        IPAddress address;
        // ASSERT rather than EXPECT, so a refused case stops before the accessors read an unset
        // address.
        ASSERT_TRUE(IPAddress::tryParse(c.text, address));
        EXPECT_EQ(address.family(), c.family);
        EXPECT_EQ(address.length(), c.family == IPAddress::IPv4 ? 4 : 16);
        EXPECT_EQ(address.toString(), c.formatted);
        EXPECT_EQ(address.scope(), c.scope);
        // Every formatted address reads back as the same address.
        EXPECT_EQ(IPAddress(address.toString()), address);
    }
}

TEST(IPAddressTest, RefusesWhatIsNoAddress)
{
    // "0:0::0" and the fully written all-zero form are refused even though "::" is accepted. An
    // empty scope after "%", an octet above 255, a fifth octet, a ninth group, a non-hex digit, a
    // bare number and a host name are refused as well.
    for (const char* text : {"localhost", "0", "0:0::0", "0:0:0:0:0:0:0:0", "256.1.1.1", "1.2.3.4.5", "::g",
                             "1:2:3:4:5:6:7:8:9", "fe80::1%", "-1"}) {
        SCOPED_TRACE(text);
        IPAddress address;
        EXPECT_FALSE(IPAddress::tryParse(text, address));
        // The constructor throws InvalidAddressException whose message is exactly the refused
        // text; ADD_FAILURE is reached only if it accepted the text.
        try {
            IPAddress bad(text);
            ADD_FAILURE() << "parsed as " << bad.toString();
        } catch (const InvalidAddressException& e) {
            EXPECT_EQ(e.message(), text);
        }
    }
}

TEST(IPAddressTest, WildcardsAndLoopback)
{
    // The default address and one built from a family alone are that family's wildcard, and the
    // IPv4 and IPv6 wildcards are unequal.
    EXPECT_TRUE(IPAddress().isWildcard());
    EXPECT_EQ(IPAddress(), IPAddress("0.0.0.0"));
    EXPECT_TRUE(IPAddress(IPAddress::IPv6).isWildcard());
    EXPECT_EQ(IPAddress(IPAddress::IPv6), IPAddress("::"));
    EXPECT_NE(IPAddress(IPAddress::IPv4), IPAddress(IPAddress::IPv6));
    // Any 127.x.x.x address counts as loopback, while IPv6 has only "::1".
    EXPECT_TRUE(IPAddress("127.1.2.3").isLoopback());
    EXPECT_TRUE(IPAddress("::1").isLoopback());
    EXPECT_FALSE(IPAddress("::2").isLoopback());
    EXPECT_FALSE(IPAddress("::1").isWildcard());
}

TEST(IPAddressTest, RawBytesAndConstructionErrors)
{
    const unsigned char v4[4] = {10, 0, 0, 1};
    IPAddress a(v4, 4);
    EXPECT_EQ(a.toString(), "10.0.0.1");
    EXPECT_EQ(std::memcmp(a.addr(), v4, 4), 0);
    const unsigned char v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    // Sixteen bytes with scope 2 format with the scope appended after "%".
    EXPECT_EQ(IPAddress(v6, 16, 2).toString(), "fe80::7%2");

    try {
        // Only the lengths 4 and 16 are accepted; 5 throws InvalidArgumentException.
        IPAddress(v6, 5);
        FAIL();
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(e.message(), "Invalid address length passed to IPAddress()");
    }
    try {
        // A value outside the family enumeration is refused.
        IPAddress(IPAddress::Family(7));
        FAIL();
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(e.message(), "Invalid or unsupported address family passed to IPAddress()");
    }
    // After the move the source holds no implementation, so toString throws NullPointerException
    // instead of returning text.
    IPAddress moved(v4, 4);
    IPAddress target(std::move(moved));
    try {
        (void)moved.toString(); // NOLINT(bugprone-use-after-move): the empty state is the point
        FAIL();
    } catch (const NullPointerException& e) {
        EXPECT_EQ(e.message(), "IPaddress implementation pointer is NULL.");
    }
}

TEST(IPAddressTest, EqualityAndOrder)
{
    // IPv4 before IPv6; then scope, then bytes.
    std::vector<IPAddress> sorted = {IPAddress("10.0.0.2"), IPAddress("::1"), IPAddress("10.0.0.1"),
                                     IPAddress("fe80::1%2"), IPAddress("ff02::1"), IPAddress("fe80::1%1")};
    // For example, "::1" and "ff02::1" both have scope 0 and sort by bytes, so both come before
    // "fe80::1%1", whose bytes alone would sort it earlier.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> texts;
    for (const IPAddress& a : sorted) texts.push_back(a.toString());
    EXPECT_EQ(texts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "::1", "ff02::1", "fe80::1%1", "fe80::1%2"}));
    // Equality also compares the scope.
    EXPECT_NE(IPAddress("fe80::1%1"), IPAddress("fe80::1%2"));
    IPAddress copy = sorted[0];
    EXPECT_EQ(copy, sorted[0]);
}

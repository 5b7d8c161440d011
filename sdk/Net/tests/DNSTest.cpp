#include "Tovra/DNS.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Tovra;
using namespace Tovra::Net;

// Only names the machine answers itself: the tests must not send queries off the machine.

TEST(DNSTest, LocalhostGivesSortedDistinctAddresses)
{
    HostEntry entry = DNS::hostByName("localhost");
    EXPECT_FALSE(entry.name.empty());
    EXPECT_TRUE(entry.aliases.empty());
    ASSERT_FALSE(entry.addresses.empty());
    EXPECT_TRUE(std::is_sorted(entry.addresses.begin(), entry.addresses.end()));
    // The resolver reports each address once per socket type; only one of each remains.
    EXPECT_EQ(std::adjacent_find(entry.addresses.begin(), entry.addresses.end()), entry.addresses.end());
    EXPECT_EQ(entry.addresses.front(), IPAddress("127.0.0.1"));
}

TEST(DNSTest, NumericNamesResolveToThemselves)
{
    for (const char* text : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(text);
        HostEntry entry = DNS::hostByName(text, 0);
        ASSERT_EQ(entry.addresses.size(), 1u);
        EXPECT_EQ(entry.addresses[0], IPAddress(text));
    }
}

// The rdp and vnc targets differ by platform: the Windows clients take the address bare, the
// Linux ones need IPv6 in brackets, and TigerVNC reads "host:N" as a display number.
#include "ClientLauncher.h"

#include <gtest/gtest.h>

using Tovra::Net::IPAddress;

TEST(ClientTargetTest, RdpAndVnc)
{
#ifdef _WIN32
    EXPECT_EQ(Quorvex::rdpTarget(IPAddress("127.0.0.1"), 3389), "/v:127.0.0.1:3389");
    EXPECT_EQ(Quorvex::rdpTarget(IPAddress("::1"), 3389), "/v:::1:3389");
    EXPECT_EQ(Quorvex::vncTarget(IPAddress("127.0.0.1"), 5900), "127.0.0.1:5900");
#else
    EXPECT_EQ(Quorvex::rdpTarget(IPAddress("127.0.0.1"), 3389), "/v:127.0.0.1:3389");
    EXPECT_EQ(Quorvex::rdpTarget(IPAddress("::1"), 3389), "/v:[::1]:3389");
    EXPECT_EQ(Quorvex::vncTarget(IPAddress("127.0.0.1"), 5900), "127.0.0.1::5900");
    EXPECT_EQ(Quorvex::vncTarget(IPAddress("::1"), 5900), "[::1]::5900");
#endif
}

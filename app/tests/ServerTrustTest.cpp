// The administrator's allow-list and the user's remembered servers.
#include "ServerTrust.h"
#include "SettingsFixture.h"

#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

namespace {

using Quorvex::serverMatchesPattern;

TEST(ServerTrustTest, PatternsMatchWholeNamesOrEverythingBelowADomain)
{
    const struct {
        const char* pattern;
        const char* server;
        bool matches;
    } cases[] = {
        {"*.corp.example.com", "gw.corp.example.com", true},
        {"*.corp.example.com", "a.b.corp.example.com", true},
        {"*.Corp.Example.COM", "GW.corp.example.com", true},
        {"*.corp.example.com", "corp.example.com", false},
        {"*.corp.example.com", "evilcorp.example.com", false},
        {"*.corp.example.com", "gw.corp.example.com.evil.example", false},
        {"gw.corp.example.com", "gw.corp.example.com", true},
        {"gw.corp.example.com", "x.gw.corp.example.com", false},
        {"*", "anything.example", true},
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.*", "10.0.0.1", false},
        {"2001:db8::1", "2001:db8::1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(serverMatchesPattern(c.pattern, c.server), c.matches) << c.pattern << " " << c.server;
    EXPECT_TRUE(Quorvex::isServerAllowed({"a.example", "*.corp.example.com"}, "gw.corp.example.com"));
    EXPECT_FALSE(Quorvex::isServerAllowed({}, "gw.corp.example.com"));
}

class ServerTrustStoreTest : public QuorvexTest::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        if (IsSkipped()) return;
#ifndef _WIN32
        env.set("QUORVAN_SYSTEM_CONFIG_DIR", tempDir("machine"));
#endif
        deletePolicy();
    }
    void TearDown() override
    {
        if (!IsSkipped()) deletePolicy();
        SettingsFixture::TearDown();
    }
    static void deletePolicy()
    {
        Tovra::Util::RegistryKey key(Quorvex::policyKey, false);
        if (key.exists()) key.deleteKey();
    }
};

TEST_F(ServerTrustStoreTest, TheAllowListComesFromTheMachinePolicyKey)
{
    EXPECT_FALSE(Quorvex::allowedServerPatterns()) << "no list: every server may be asked about";
    Tovra::Util::RegistryKey key(Quorvex::policyKey, false);
    key.setMultiString("AllowedServers", {" *.corp.example.com ", "  ", "gw.partner.example"});
    const auto patterns = Quorvex::allowedServerPatterns();
    ASSERT_TRUE(patterns);
    EXPECT_EQ(*patterns, (std::vector<std::string>{"*.corp.example.com", "gw.partner.example"}));

    key.setMultiString("AllowedServers", {});
    ASSERT_TRUE(Quorvex::allowedServerPatterns()) << "an empty list allows no server, it is not absent";
    EXPECT_TRUE(Quorvex::allowedServerPatterns()->empty());
}

TEST_F(ServerTrustStoreTest, AServerIsKnownOnceRememberedAndOnlyThatServer)
{
    EXPECT_FALSE(Quorvex::isKnownServer("gw.corp.example.com"));
    Quorvex::rememberServer("gw.corp.example.com");
    EXPECT_TRUE(Quorvex::isKnownServer("gw.corp.example.com"));
    EXPECT_FALSE(Quorvex::isKnownServer("gw.corp.example.com:8443")) << "another port is another server";
    EXPECT_FALSE(Quorvex::isKnownServer("corp.example.com"));
    Quorvex::rememberServer("[2001:db8::1]:8443");
    EXPECT_TRUE(Quorvex::isKnownServer("[2001:db8::1]:8443"));
}

} // namespace

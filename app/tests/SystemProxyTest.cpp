#include "SettingsFixture.h"
#include "SystemProxySettings.h"

#include "SystemProxy.h"
#include "Tovra/Exception.h"
#include "Tovra/Util/MapConfiguration.h"

#include <gtest/gtest.h>

using namespace Quorvex;
using Tovra::Util::MapConfiguration;

namespace {

MapConfiguration::Ptr settingsWith(const std::map<std::string, std::string>& values)
{
    MapConfiguration::Ptr config(new MapConfiguration);
    for (const auto& [key, value] : values) config->setString(key, value);
    return config;
}

} // namespace

TEST(SystemProxyTest, HostAndPortFromProxyServer)
{
    const struct {
        const char* server;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"proxyhost:3128", "proxyhost", 3128},
        {"http://proxyhost:8080", "proxyhost", 8080},
        {"HTTP://proxyhost:8080", "proxyhost", 8080},
        {"proxyhost", "proxyhost", 80},
        {"http://proxyhost", "proxyhost", 80},
        {"http://proxyhost:3128/", "proxyhost", 3128},
        {"", "", 80},
        // The per-protocol form: https first, then http, then the first entry.
        {"http=a:8080;https=b:8443", "b", 8443},
        {"https=b:8443;http=a:8080", "b", 8443},
        {"ftp=c:21;http=a:8080", "a", 8080},
        {"ftp=c:21;socks=d:1080", "c", 21},
        {"HTTPS=http://b:8443", "b", 8443},
        // IPv6 in brackets: the address without them, as the network layer takes it.
        {"[2001:db8::1]:8080", "2001:db8::1", 8080},
        {"[::1]", "::1", 80},
        {"http://user:secret@proxyhost:3128", "proxyhost", 3128},
        {"proxyhost: 1,080", "proxyhost", 1080},
    };
    for (const auto& c : cases) {
        const auto settings = settingsWith({{"ProxyServer", c.server}});
        EXPECT_EQ(systemProxyHost(*settings), c.host) << c.server;
        EXPECT_EQ(systemProxyPort(*settings), c.port) << c.server;
    }
    EXPECT_EQ(systemProxyHost(*settingsWith({})), "");
    EXPECT_EQ(systemProxyPort(*settingsWith({})), 80);
}

TEST(SystemProxyTest, BadPortsAreErrorsNotWrappedAround)
{
    for (const char* server : {"proxyhost:abc", "proxyhost:", "proxyhost:-1", "proxyhost:80x"})
        EXPECT_THROW(systemProxyPort(*settingsWith({{"ProxyServer", server}})), Tovra::SyntaxException) << server;
    for (const char* server : {"proxyhost:70000", "proxyhost:65536", "proxyhost:0"}) {
        try {
            systemProxyPort(*settingsWith({{"ProxyServer", server}}));
            ADD_FAILURE() << server;
        } catch (const Tovra::SyntaxException&) {
            ADD_FAILURE() << server;
        } catch (const Tovra::DataException& e) {
            EXPECT_NE(e.message().find("between 1 and 65535"), std::string::npos) << e.displayText();
        }
    }
    EXPECT_EQ(systemProxyPort(*settingsWith({{"ProxyServer", "proxyhost:65535"}})), 65535);
}

TEST(SystemProxyTest, AProxyReachedOverTLSKeepsItsHostAndPort)
{
    const struct {
        const char* server;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"https://proxy.example:3129", "proxy.example", 3129},
        {"HTTPS://proxy.example", "proxy.example", 443},
        {"https://user:s3cret@proxy.example:3129/path", "proxy.example", 3129},
        {"https://[2001:db8::1]", "2001:db8::1", 443},
        {"http=a:8080;https=https://b:8443", "b", 8443},
        {"http://proxy.example", "proxy.example", 80},
        {"proxy.example:3128", "proxy.example", 3128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        const auto settings = settingsWith({{"ProxyEnable", "1"}, {"ProxyServer", c.server}});
        EXPECT_EQ(systemProxyHost(*settings), c.host);
        EXPECT_EQ(systemProxyPort(*settings), c.port);
    }
}

TEST(SystemProxyTest, AProxyOfAnotherSchemeIsRefusedNotSpokenToAsAnHttpProxy)
{
    const auto settings = settingsWith({{"ProxyEnable", "1"}, {"ProxyServer", "socks5://u:p@socks.example:1080"}});
    for (const auto& read : {+[](const Tovra::Util::AbstractConfiguration& s) { systemProxyHost(s); },
                             +[](const Tovra::Util::AbstractConfiguration& s) { systemProxyPort(s); }}) {
        try {
            read(*settings);
            ADD_FAILURE() << "accepted";
        } catch (const Tovra::NotImplementedException& e) {
            EXPECT_EQ(e.message(), "Only HTTP proxies are supported: socks5://socks.example:1080");
        }
    }
}

TEST(SystemProxyTest, Enabled)
{
    EXPECT_FALSE(isSystemProxyEnabled(*settingsWith({})));
    EXPECT_FALSE(isSystemProxyEnabled(*settingsWith({{"ProxyEnable", "0"}, {"ProxyServer", "p:1"}})));
    EXPECT_TRUE(isSystemProxyEnabled(*settingsWith({{"ProxyEnable", "1"}})));
    EXPECT_THROW(isSystemProxyEnabled(*settingsWith({{"ProxyEnable", "yes"}})), Tovra::SyntaxException);
}

TEST(LoadProxySettingsTest, ChoicesWithoutTheSystem)
{
    const struct {
        std::map<std::string, std::string> settings;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {{}, "unchanged", 1},
        {{{"proxyConfig", "0"}, {"proxyHost", "h"}, {"proxyPort", "3128"}}, "unchanged", 1},
        {{{"proxyConfig", "5"}, {"proxyHost", "h"}, {"proxyPort", "3128"}}, "unchanged", 1},
        {{{"proxyConfig", "2"}, {"proxyHost", "custom.example"}, {"proxyPort", "3128"}}, "custom.example", 3128},
        {{{"proxyConfig", "2"}, {"proxyPort", "3128"}}, "unchanged", 1},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        std::uint16_t port = 1;
        loadProxySettings(*settingsWith(c.settings), host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(LoadProxySettingsTest, CustomPortOutOfRangeIsAnErrorForTheUser)
{
    for (const char* stored : {"70000", "0", "65536"}) {
        std::string host;
        std::uint16_t port = 0;
        try {
            loadProxySettings(*settingsWith({{"proxyConfig", "2"}, {"proxyHost", "h"}, {"proxyPort", stored}}), host,
                              port);
            ADD_FAILURE() << stored;
        } catch (const Tovra::DataException& e) {
            EXPECT_EQ(e.displayText(), std::string("Data error: The custom proxy port in the settings is not between 1 "
                                                   "and 65535: ") + stored);
        }
        EXPECT_EQ(host, "");
        EXPECT_EQ(port, 0);
    }
    std::string host;
    std::uint16_t port = 0;
    EXPECT_THROW(loadProxySettings(*settingsWith({{"proxyConfig", "2"}, {"proxyHost", "h"}, {"proxyPort", "-1"}}),
                                   host, port),
                 Tovra::SyntaxException);
}

namespace {

// The tests set the system proxy in their bodies, after the fixture has skipped them outside Wine.
class SystemProxyFixture : public QuorvexTest::SettingsFixture {};

} // namespace

TEST_F(SystemProxyFixture, ChoiceOneLeavesTheRouteToTheTunnel)
{
    // The tunnel asks the system for the route to its server; no static pair is decided here.
    const auto choice = settingsWith({{"proxyConfig", "1"}, {"proxyHost", "custom"}, {"proxyPort", "1"}});
    Tovra::Net::Testing::SystemProxySettings system;
    system.useServer("sys.example:8080");
    std::string host;
    std::uint16_t port = 0;
    loadProxySettings(*choice, host, port);
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);
    EXPECT_TRUE(isSystemProxyEnabled(*openInternetSettings()));
    EXPECT_EQ(systemProxyHost(*openInternetSettings()), "sys.example");
}

#ifndef _WIN32

TEST_F(SystemProxyFixture, EnvironmentVariants)
{
    const struct {
        std::map<std::string, std::string> vars;
        const char* enable;
        const char* server;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {{}, "0", nullptr, "", 80},
        {{{"https_proxy", "http://proxy.example:3128"}}, "1", "proxy.example:3128", "proxy.example", 3128},
        {{{"HTTPS_PROXY", "proxy.example:8080"}}, "1", "proxy.example:8080", "proxy.example", 8080},
        {{{"https_proxy", "http://user:s3cret@proxy.example:3128/"}}, "1", "proxy.example:3128", "proxy.example", 3128},
        {{{"https_proxy", "http://[2001:db8::2]:3128"}}, "1", "[2001:db8::2]:3128", "2001:db8::2", 3128},
        {{{"https_proxy", "http://proxy.example"}}, "1", "proxy.example", "proxy.example", 80},
        {{{"https_proxy", ""}, {"all_proxy", "http://all.example:1"}}, "1", "all.example:1", "all.example", 1},
        {{{"ALL_PROXY", "http://all.example:2"}}, "1", "all.example:2", "all.example", 2},
        {{{"https_proxy", "http://first:1"}, {"all_proxy", "http://second:2"}}, "1", "first:1", "first", 1},
        // The tunnel needs CONNECT, which a SOCKS proxy does not offer.
        {{{"all_proxy", "socks5://socks.example:1080"}}, "0", nullptr, "", 80},
        // Only the https variable counts: the tunnel's connections are all https.
        {{{"http_proxy", "http://plain.example:3128"}}, "0", nullptr, "", 80},
    };
    for (const auto& c : cases) {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy", "no_proxy",
                                 "NO_PROXY"})
            env.unset(name);
        for (const auto& [name, value] : c.vars) env.set(name, value);
        const auto settings = openInternetSettings();
        EXPECT_EQ(settings->getString("ProxyEnable"), c.enable);
        EXPECT_EQ(settings->has("ProxyServer"), c.server != nullptr);
        if (c.server) {
            EXPECT_EQ(settings->getString("ProxyServer"), c.server);
        }
        EXPECT_EQ(systemProxyHost(*settings), c.host);
        EXPECT_EQ(systemProxyPort(*settings), c.port);
        // Credentials of the URL are not kept anywhere.
        for (const std::string& key : settings->keys()) EXPECT_EQ(settings->getString(key).find("s3cret"), std::string::npos);
    }
}

#endif

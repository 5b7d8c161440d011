#include "LoopbackServer.h"
#include "PacServer.h"
#include "ScopedEnvironment.h"
#include "SystemProxySettings.h"

#include "Tovra/Exception.h"
#include "Tovra/Process.h"
#include "Tovra/ProxyResolver.h"
#include "Tovra/ServerSocket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::PacServer;

namespace {

const ProxyRouteEntry DIRECT{};

ProxyRouteEntry http(const std::string& host, std::uint16_t port) { return {"http", host, port}; }

} // namespace

TEST(ProxyResolverTest, ListsOfEveryPlatform)
{
    const struct {
        const char* list;
        ProxyRoute route;
        std::vector<std::string> skipped;
    } cases[] = {
        {"", {}, {}},
        {"PROXY a:8080; PROXY b:8080; DIRECT", {http("a", 8080), http("b", 8080), DIRECT}, {}},
        {"proxy a:8080;direct", {http("a", 8080), DIRECT}, {}},
        {"HTTPS s.example:8443; SOCKS5 s:1080; HTTP h", {{"https", "s.example", 8443}, http("h", 80)}, {"SOCKS5 s:1080"}},
        {"http://127.0.0.1:3128 direct://", {http("127.0.0.1", 3128), DIRECT}, {}},
        {"http://user:s3cret@a.example:1", {http("a.example", 1)}, {}},
        {"socks5://user:s3cret@s:1080 direct://", {DIRECT}, {"socks5://s:1080"}},
        {"https://p.example", {{"https", "p.example", 443}}, {}},
        {"a:8080;b:8080", {http("a", 8080), http("b", 8080)}, {}},
        {"a:8080 b:8081", {http("a", 8080), http("b", 8081)}, {}},
        {"http=a:8080;https=b:8443;ftp=c:21", {http("b", 8443)}, {"ftp=c:21"}},
        {"http=a:8080;socks=d:1080", {http("a", 8080)}, {"socks=d:1080"}},
        {"HTTPS=http://b:8443", {http("b", 8443)}, {}},
        {"[2001:db8::1]:8080", {http("2001:db8::1", 8080)}, {}},
        {"PROXY [::1]:3128", {http("::1", 3128)}, {}},
        {"a:0;b:70000;c:x;d:", {}, {"http://a:0", "http://b:70000", "http://c:x", "http://d:"}},
        {"PROXY", {}, {"PROXY "}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> skipped;
        EXPECT_EQ(parseProxyList(c.list, &skipped), c.route) << c.list;
        EXPECT_EQ(skipped, c.skipped) << c.list;
    }
    EXPECT_EQ(describeRoute({http("::1", 3128), {"https", "p", 443}, DIRECT}), "http://[::1]:3128, https://p:443, DIRECT");
}

TEST(ProxyResolverTest, AScriptThatCannotBeHadIsNamedWithinTheLimit)
{
    PacServer scripts({{"big.pac", std::string(ProxyResolver::MAX_SCRIPT_SIZE + 1, ' ')}, {"ok.pac", "x"}});
    const Testing::RefusingPort refusing;
    const std::uint16_t closedPort = refusing.port();
    // Accepts and never answers.
    ServerSocket silent(SocketAddress("127.0.0.1", 0));
    const struct {
        std::string url;
        const char* reason;
    } cases[] = {
        {scripts.url("missing.pac"), "the server answered 404 Not Found"},
        {scripts.url("big.pac"), "the script is larger than 1024 KiB"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x.pac", "Connection refused"},
        {"http://127.0.0.1:" + std::to_string(silent.address().port()) + "/x.pac", "no answer within 1 s"},
        {"https://127.0.0.1/x.pac", "only http:// scripts can be fetched"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        try {
            ProxyResolver::fetchScript(c.url, Timespan(1, 0));
            ADD_FAILURE() << c.url;
        } catch (const Exception& exc) {
            EXPECT_NE(exc.message().find(c.reason), std::string::npos) << c.url << ": " << exc.displayText();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.url;
    }
    EXPECT_EQ(ProxyResolver::fetchScript(scripts.url("ok.pac"), Timespan(5, 0)), "x");
}

// The same script through each platform's own machinery: libproxy and its WebKit runner, or
// WinHTTP (under Wine as far as it goes: see the README).
TEST(SystemProxyTest, AScriptByURLDecidesPerHost)
{
    PacServer scripts({{"ok.pac", Testing::pacScriptFor("relay.example", 3128, 3127)},
                       {"broken.pac", Testing::BROKEN_PAC_SCRIPT}});
    Testing::SystemProxySettings system;
    system.useScript(scripts.url("ok.pac"));
    const ProxyDecision proxied = ProxyResolver::resolve(URI("https://relay.example/"));
    EXPECT_EQ(describeRoute(proxied.route), Testing::scriptListsKeepOnlyTheirFirstProxy()
                                                ? "http://127.0.0.1:3127"
                                                : "http://127.0.0.1:3127, http://127.0.0.1:3128")
        << proxied.failure;
    EXPECT_EQ(proxied.source, "automatic (script: " + scripts.url("ok.pac") + ")");
    const ProxyDecision direct = ProxyResolver::resolve(URI("https://other.example/"));
    EXPECT_EQ(describeRoute(direct.route), "DIRECT") << direct.failure;
    EXPECT_EQ(direct.failure, "");

    system.useScript(scripts.url("broken.pac"));
    const ProxyDecision broken = ProxyResolver::resolve(URI("https://relay.example/"));
    EXPECT_EQ(describeRoute(broken.route), "DIRECT");
    EXPECT_EQ(broken.failure.rfind("proxy auto-configuration failed: the script gave no usable answer", 0), 0u)
        << broken.failure;

    system.useScript(scripts.url("missing.pac"));
    const ProxyDecision missing = ProxyResolver::resolve(URI("https://relay.example/"));
    EXPECT_EQ(describeRoute(missing.route), "DIRECT");
    EXPECT_EQ(missing.failure, "proxy auto-configuration failed: cannot fetch " + scripts.url("missing.pac") +
                                   ": the server answered 404 Not Found");
}

#ifndef _WIN32

namespace {

// The proxy variables of the environment, set for one test and restored after it. SetUp unsets
// them all again for each case of a table.
class EnvironmentProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : NAMES) _environment.unset(name);
    }
    void set(const char* name, const std::string& value) { _environment.set(name, value); }

    static constexpr const char* NAMES[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                                             "ALL_PROXY",   "no_proxy",    "NO_PROXY",   "XDG_CURRENT_DESKTOP",
                                             "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
                                             "XDG_CONFIG_HOME", "GSETTINGS_BACKEND"};
    TovraTest::ScopedEnvironment _environment;
};

} // namespace

TEST_F(EnvironmentProxyTest, ScriptsDecidePerHostAndFailuresAreNamed)
{
    PacServer scripts({{"ok.pac", Testing::pacScriptFor("relay.example", 3128, 3127)},
                       {"broken.pac", Testing::BROKEN_PAC_SCRIPT}});
    const struct {
        std::string script;
        const char* target;
        ProxyRoute route;
        std::string failure;
    } cases[] = {
        {scripts.url("ok.pac"), "https://relay.example/", {http("127.0.0.1", 3127), http("127.0.0.1", 3128)}, ""},
        {scripts.url("ok.pac"), "https://other.example/", {DIRECT}, ""},
        {scripts.url("broken.pac"), "https://relay.example/", {DIRECT},
         "proxy auto-configuration failed: the script gave no usable answer"},
        {scripts.url("missing.pac"), "https://relay.example/", {DIRECT},
         "proxy auto-configuration failed: cannot fetch " + scripts.url("missing.pac") +
             ": the server answered 404 Not Found"},
    };
    // A script's URL with credentials: they are neither shown nor logged.
    {
        set("https_proxy", "pac+http://user:s3cret@127.0.0.1:" + std::to_string(scripts.port()) + "/missing.pac");
        const ProxyDecision decision = ProxyResolver::resolve(URI("https://relay.example/"));
        EXPECT_EQ(decision.failure.find("s3cret"), std::string::npos) << decision.failure;
        EXPECT_EQ(decision.source, "automatic (script: " + scripts.url("missing.pac") + ")");
    }
    for (const auto& c : cases) {
        set("https_proxy", "pac+" + c.script);
        const ProxyDecision decision = ProxyResolver::resolve(URI(c.target));
        EXPECT_EQ(decision.route, c.route) << c.script << " " << c.target << ": " << describeRoute(decision.route);
        EXPECT_EQ(decision.failure, c.failure) << c.script;
        EXPECT_EQ(decision.source, "automatic (script: " + c.script + ")");
    }
}

TEST_F(EnvironmentProxyTest, StaticSettingsAndBypass)
{
    const struct {
        std::map<std::string, std::string> vars;
        ProxyRoute route;
        const char* source;
    } cases[] = {
        {{}, {DIRECT}, "system settings"},
        {{{"https_proxy", "http://user:s3cret@proxy.example:3128/"}}, {http("proxy.example", 3128)}, "environment"},
        {{{"http_proxy", "http://plain.example:8080"}}, {http("plain.example", 8080)}, "environment"},
        {{{"all_proxy", "http://all.example:1"}}, {http("all.example", 1)}, "environment"},
        {{{"https_proxy", "http://proxy.example:3128"}, {"no_proxy", "example.com"}}, {DIRECT}, "environment (no_proxy)"},
        {{{"https_proxy", "http://proxy.example:3128"}, {"NO_PROXY", "10.0.0.0/8"}}, {http("proxy.example", 3128)},
         "environment"},
        {{{"https_proxy", "socks5://s.example:1080"}}, {DIRECT}, "environment"},
    };
    for (const auto& c : cases) {
        SetUp();
        for (const auto& [name, value] : c.vars) set(name.c_str(), value);
        const ProxyDecision decision = ProxyResolver::resolve(URI("https://relay.example.com/"));
        EXPECT_EQ(decision.route, c.route) << describeRoute(decision.route);
        EXPECT_EQ(decision.source, c.source);
    }
}

TEST_F(EnvironmentProxyTest, GnomesScriptIsNamedWhenItCannotBeFetched)
{
    // GNOME's settings in GSettings' key file back end, which libproxy's helper reads as well.
    const std::filesystem::path config = std::filesystem::temp_directory_path() /
                                         ("quorvan-gnome-" + std::to_string(Tovra::Process::id()));
    std::filesystem::create_directories(config / "glib-2.0/settings");
    const Testing::RefusingPort refusing;
    const std::uint16_t closed = refusing.port();
    const std::string script = "http://127.0.0.1:" + std::to_string(closed) + "/proxy.pac";
    std::ofstream(config / "glib-2.0/settings/keyfile") << "[system/proxy]\nmode='auto'\nautoconfig-url='" << script
                                                        << "'\n";
    set("XDG_CONFIG_HOME", config.string());
    set("GSETTINGS_BACKEND", "keyfile");
    set("DESKTOP_SESSION", "gnome");
    // The desktop's settings win over the environment's in a GNOME session, as in libproxy.
    set("https_proxy", "http://proxy.example:3128");
    const ProxyDecision decision = ProxyResolver::resolve(URI("https://relay.example/"));
    std::filesystem::remove_all(config);
    EXPECT_EQ(decision.route, ProxyRoute{DIRECT});
    EXPECT_EQ(decision.failure, "proxy auto-configuration failed: cannot fetch " + script + ": Connection refused");
    EXPECT_EQ(decision.source, "automatic (script: " + script + ")");
}

#endif

// porthaul forward --proxy auto as a user runs it behind an auto-configured proxy: a script
// served on loopback, a real proxy (tinyproxy), the relay and bytes through the tunnel, with
// what the user is told on standard error. The system's settings are the environment on Linux
// and the Internet settings of the prefix under Wine.
#include "CliChildProcess.h"
#include "PacServer.h"
#include "PorthaulTool/Relay.h"
#include "SystemProxySettings.h"
#include "Tinyproxy.h"
#include "TlsPeers.h"
#include "TunnelTestSupport.h"

#include "HTTPTestSupport.h"
#include "LoopbackServer.h"
#include "Tovra/ClientTls.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/SSLManager.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/Porthaul/LocalPortForwarder.h"
#include "Tovra/Porthaul/WebSocketFactory.h"
#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"

#include <mutex>

#include <gtest/gtest.h>

using namespace PorthaulTool::Testing;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::PacServer;
using Tovra::Net::Testing::pacScriptFor;

namespace {

// The search restarts one character after each match, so overlapping matches count too: "CONNECT
// CONNECT" gives 2 for "CONNECT".
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

TEST(ForwardProxyTest, AutoFollowsTheSystemsScriptAndNamesItsFailures)
{
    EchoDevice device;
    PorthaulTool::RelayOptions options;
    options.user = "user";
    options.password = "secret";
    options.allowedPorts = {device.port()};
    PorthaulTool::Relay relay(options);
    START_TINYPROXY(proxy, relay.port());
    const std::string server = "127.0.0.1";
    // One refusing port serves as a dead proxy listed ahead of the live one. The other serves as a
    // script server that cannot be fetched.
    const Tovra::Net::Testing::RefusingPort deadProxy;
    const Tovra::Net::Testing::RefusingPort deadScriptServer;
    PacServer scripts({{"proxied.pac", pacScriptFor(server, proxy.port())},
                       {"dead-first.pac", pacScriptFor(server, proxy.port(), deadProxy.port())},
                       {"other.pac", pacScriptFor("relay.example", proxy.port())},
                       {"broken.pac", Tovra::Net::Testing::BROKEN_PAC_SCRIPT}});
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(deadScriptServer.port()) + "/gone.pac";
    // In the last three cases the bytes still arrive by the direct way. Only the broken and
    // unreachable scripts add one line on standard error.
    const struct {
        std::string script;
        bool throughProxy;
        std::string told; // on standard error
    } cases[] = {
        {scripts.url("proxied.pac"), true, ""},
        {scripts.url("dead-first.pac"), true, ""},
        {scripts.url("other.pac"), false, ""},
        {scripts.url("broken.pac"), false, "porthaul: proxy auto-configuration failed: the script gave no usable answer"},
        {unreachable, false, "porthaul: proxy auto-configuration failed: cannot fetch " + unreachable + ": Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Where a script list keeps only its first proxy, the route would hold just the dead proxy
        // and no bytes could pass, so the case is skipped.
        if (c.script == scripts.url("dead-first.pac") && Tovra::Net::Testing::scriptListsKeepOnlyTheirFirstProxy())
            continue; // the route would hold the dead proxy alone
        // A fresh setting for each case. Its childEnvironment gives the child the system's proxy
        // settings.
        Tovra::Net::Testing::SystemProxySettings system;
        system.useScript(c.script);
        std::vector<std::string> environment = system.childEnvironment();
        // These are the variables named by --password-env and --proxy-password-env, holding the
        // relay's "secret" and the proxy's "password".
        environment.push_back("PORTHAUL_TEST_SECRET=secret");
        environment.push_back("PORTHAUL_TEST_PROXY_SECRET=password");
        // The proxy's log grows across the cases, so only a rise in CONNECT lines from this point
        // counts for this case.
        const std::size_t connectsBefore = count(proxy.log(), "CONNECT");
        ChildProcess forward({PORTHAUL_EXE, "forward", "--url", "http://" + server + ":" + std::to_string(relay.port()) + "/",
                              "--remote-port", std::to_string(device.port()), "--user", "user", "--password-env",
                              "PORTHAUL_TEST_SECRET", "--proxy", "auto", "--proxy-user", "user",
                              "--proxy-password-env", "PORTHAUL_TEST_PROXY_SECRET"},
                             environment);
        const std::string line = forward.readLine(std::chrono::seconds(30));
        ASSERT_EQ(line.rfind("listening on ", 0), 0u) << line << forward.errors();
        const std::uint16_t port = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
        const std::string data = "through the " + std::string(c.throughProxy ? "proxy" : "direct way");
        EXPECT_EQ(roundTripThrough(port, data), data) << forward.errors();
        // The comparison works both ways: a direct case must not add a CONNECT, and a proxied case
        // must add one.
        EXPECT_EQ(count(proxy.log(), "CONNECT") > connectsBefore, c.throughProxy) << proxy.log();
        forward.terminate();
        forward.wait();
        // Told in one line, or nothing at all.
        const std::string errors = forward.errors();
        // rfind with position 0 is a prefix test, and an empty told matches anything. The next
        // check then requires that such a run wrote no complete line at all.
        EXPECT_EQ(errors.rfind(c.told, 0), 0u) << errors;
        EXPECT_EQ(errors.find('\n'), c.told.empty() ? std::string::npos : errors.size() - 1) << errors;
    }
}

TEST(ProxyRouteTest, TheNextWayIsTakenOnlyWhenAProxyCannotBeReached)
{
    using Tovra::Net::ProxyRouteEntry;
    EchoDevice device;
    PorthaulTool::RelayOptions options;
    options.noAuth = true;
    options.allowedPorts = {device.port()};
    PorthaulTool::Relay relay(options);
    START_TINYPROXY(proxy, relay.port());
    // A proxy that answers, and refuses: its answer must end the attempt.
    Tovra::Net::Testing::LoopbackServer refusing([](StreamSocket& s) {
        Tovra::Net::Testing::Peer::readHead(s);
        Tovra::Net::Testing::Peer::send(s, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    });
    // The default entry serves as the direct way in the routes below.
    const ProxyRouteEntry direct{};
    const ProxyRouteEntry tiny{"http", "127.0.0.1", proxy.port()};
    const Tovra::Net::Testing::RefusingPort deadPort;
    const Tovra::Net::Testing::RefusingPort deadTlsPort;
    const ProxyRouteEntry dead{"http", "127.0.0.1", deadPort.port()};
    const ProxyRouteEntry deadTls{"https", "127.0.0.1", deadTlsPort.port()};
    // An https entry is a proxy spoken to over TLS: the TLS peer's proxy, which trusts its own CA
    // and wants Basic "user" / "password".
    const auto& peers = Tovra::Net::Testing::TlsPeers::get();
    Tovra::Net::installClientTls(Tovra::Net::ClientTlsSettings{false, false, peers.path("ca")});
    // This shuts the SSLManager down at the end of the test, even when an ASSERT returns early.
    struct ShutDownTls {
        ~ShutDownTls() { Tovra::Net::SSLManager::instance().shutdown(); }
    } shutDownTls;
    const ProxyRouteEntry tls{"https", "127.0.0.1", peers.port("proxy")};
    const struct {
        const char* what;
        Tovra::Net::ProxyRoute route;
        bool carried;
        const char* failure; // what the forwarder reports, start of it
    } cases[] = {
        {"dead proxy first", {dead, tiny}, true, ""},
        {"dead https proxy first", {deadTls, direct}, true, ""},
        {"https proxy", {tls}, true, ""},
        {"an answer ends it", {{"http", "127.0.0.1", refusing.port()}, direct}, false, "HTTP Exception: Cannot establish proxy connection"},
        {"only a dead https proxy", {deadTls}, false, "Connection refused"},
        {"only dead proxies", {dead, dead}, false, "Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tovra::Porthaul::ConnectionSettings connection;
        // Only http is registered, because the relay's URL is plain http.
        connection.pSessions = std::make_shared<Tovra::Net::HTTPSessionFactory>();
        connection.pSessions->registerProtocol("http", new Tovra::Net::HTTPSessionInstantiator);
        // These are the credentials the TLS peer's proxy wants; the other proxies in the routes
        // are given them too.
        connection.proxy.username = "user";
        connection.proxy.password = "password";
        connection.route = c.route;
        auto pFactory = std::make_shared<Tovra::Porthaul::DefaultWebSocketFactory>("", "", Tovra::Timespan(10, 0), connection);
        // Port 0 lets the system choose the local port, which is read back through localPort().
        Tovra::Porthaul::LocalPortForwarder forwarder(Tovra::Net::SocketAddress("127.0.0.1", 0), device.port(),
                                                      Tovra::URI("http://127.0.0.1:" + std::to_string(relay.port()) + "/"),
                                                      nullptr, pFactory);
        std::mutex mutex;
        std::string failure;
        // The callback can run on the forwarder's threads, so failure is written and read only
        // under the mutex.
        forwarder.setFailureCallback([&](const std::string& reason) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = reason;
        });
        EXPECT_EQ(roundTripThrough(forwarder.localPort(), "hello"), c.carried ? "hello" : "");
        if (!c.carried) {
            // The failure report can arrive after the round trip returns, so the test waits for
            // it.
            EXPECT_TRUE(Tovra::Net::Testing::waitUntil([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return !failure.empty();
            }));
        }
        forwarder.setFailureCallback({});
        std::lock_guard<std::mutex> lock(mutex);
        // A prefix check. The carried cases expect "", which any report, or none, matches.
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    }
    refusing.stop();
    // The refusing server's handler must have run without error.
    EXPECT_EQ(refusing.failure(), "");
}

TEST(ForwardProxyTest, AnHttpsProxyIsSpokenToOverTlsWithItsCertificateChecked)
{
    EchoDevice device;
    PorthaulTool::RelayOptions options;
    options.noAuth = true;
    options.allowedPorts = {device.port()};
    PorthaulTool::Relay relay(options);
    const auto& peers = Tovra::Net::Testing::TlsPeers::get();
    // The TLS peer's proxy wants Basic "user" / "password" and presents a certificate of the
    // peers' own CA: trusted with --ca-file, refused without it.
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        std::vector<std::string> argv = {PORTHAUL_EXE, "forward", "--url",
                                         "http://127.0.0.1:" + std::to_string(relay.port()) + "/", "--remote-port",
                                         std::to_string(device.port()), "--proxy",
                                         "https://127.0.0.1:" + std::to_string(peers.port("proxy")), "--proxy-user",
                                         "user", "--proxy-password-env", "PORTHAUL_TEST_PROXY_SECRET"};
        // With --ca-file the child trusts the peers' CA. Without it, the TLS handshake with the
        // proxy fails and no bytes pass.
        if (trusted) argv.insert(argv.end(), {"--ca-file", peers.path("ca")});
        ChildProcess forward(argv, {"PORTHAUL_TEST_PROXY_SECRET=password"});
        const std::string line = forward.readLine(std::chrono::seconds(30));
        ASSERT_EQ(line.rfind("listening on ", 0), 0u) << line << forward.errors();
        const std::uint16_t port = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
        EXPECT_EQ(roundTripThrough(port, "inside the proxy's TLS"), trusted ? "inside the proxy's TLS" : "")
            << forward.errors();
        forward.terminate();
        forward.wait();
    }
    // Exactly one upgrade at the relay: only the trusted run gets through the proxy to it.
    EXPECT_EQ(relay.stats().upgraded, 1);
}

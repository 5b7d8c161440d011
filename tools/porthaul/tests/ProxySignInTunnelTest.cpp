// Whole tunnels through a real signing-in proxy (Squid): each tunnel connection signs in to the
// proxy on its own CONNECT exchange and carries data to the device behind `porthaul relay`;
// a sign-in the proxy refuses reaches the forwarder's failure report with what went wrong.
#include "TunnelTestSupport.h"

#include "LoopbackServer.h"
#include "PorthaulTool/Relay.h"
#include "KerberosRealm.h"
#include "Squid.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/Porthaul/LocalPortForwarder.h"
#include "Tovra/Porthaul/WebSocketFactory.h"
#include "Tovra/ProxyConfig.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Tovra;
using namespace Tovra::Porthaul;
using PorthaulTool::Relay;
using PorthaulTool::RelayOptions;
using PorthaulTool::Testing::EchoDevice;
using PorthaulTool::Testing::roundTripThrough;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::Squid;
using Tovra::Net::Testing::waitUntil;

namespace {

// Fixture that owns the echo device, the relay in front of it and the forwarder that reaches the
// relay through the proxy. startRelay must run before startForwarder, because the forwarder's URI
// reads relay->port().
class ProxySignInTunnelTest : public ::testing::Test {
protected:
    void startRelay()
    {
        RelayOptions options;
        options.user = "user";
        options.password = "secret";
        // The echo device's port is the only one allowed, so every tunnel must ask for
        // device.port().
        options.allowedPorts = {device.port()};
        // The relay signs clients in with "user" and "secret". startForwarder gives its WebSocket
        // factory the same pair; the proxy's own credentials travel separately, in
        // connection.proxy.
        relay = std::make_unique<Relay>(options);
    }

    void startForwarder(const Net::ProxyConfig& proxy)
    {
        ConnectionSettings connection;
        connection.pSessions = std::make_shared<Net::HTTPSessionFactory>();
        connection.pSessions->registerProtocol("http", new Net::HTTPSessionInstantiator);
        connection.proxy = proxy;
        auto pFactory = std::make_shared<DefaultWebSocketFactory>("user", "secret", Timespan(15, 0), connection);
        // Local port 0 lets the system pick the listening port, which echo reads back through
        // localPort(). The remote port is the device's, matching allowedPorts.
        forwarder = std::make_unique<LocalPortForwarder>(
            Net::SocketAddress("127.0.0.1", 0), device.port(),
            URI("http://127.0.0.1:" + std::to_string(relay->port()) + "/tunnel"), Net::TCPServerParams::Ptr(), pFactory);
        // The callback may run on a forwarder thread, hence the lock. Reasons are kept in arrival
        // order, and firstFailure reads the earliest.
        forwarder->setFailureCallback([this](const std::string& reason) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(reason);
        });
    }

    static Net::ProxyConfig proxyAt(const Squid& squid, const std::string& user, const std::string& password)
    {
        Net::ProxyConfig config;
        config.host = "127.0.0.1";
        config.port = squid.port();
        config.username = user;
        config.password = password;
        return config; // the automatic choice: the program's default
    }

    // Opens one new local connection per call, so each call makes the forwarder build a fresh
    // tunnel through the proxy.
    std::string echo(const std::string& text) { return roundTripThrough(forwarder->localPort(), text); }

    std::string firstFailure()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty string stands for "no failure reported yet".
        return failures.empty() ? std::string() : failures.front();
    }

    // Teardown runs along the data path: the forwarder that connects out goes first, then the
    // relay, then the device behind it.
    void TearDown() override
    {
        forwarder.reset();
        relay.reset();
        device.stop();
    }

    EchoDevice device;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<LocalPortForwarder> forwarder;
    std::mutex mutex;
    std::vector<std::string> failures;
};

} // namespace

TEST_F(ProxySignInTunnelTest, NtlmSignInCarriesEveryTunnelConnection)
{
    Squid::Schemes schemes;
    schemes.ntlm = true;
    schemes.basic = true;
    START_SQUID(proxy, schemes);
    startRelay();
    // The doubled backslash in the literal gives a domain-qualified name with a single backslash.
    startForwarder(proxyAt(proxy, "WORKGROUP\\user", "password"));
    // Two connections, each its own CONNECT exchange with its own three legs.
    EXPECT_EQ(echo("first through NTLM"), "first through NTLM");
    EXPECT_EQ(echo("second through NTLM"), "second through NTLM");
    // One upgrade per echo call shows that both connections made it through the proxy, each on its
    // own.
    EXPECT_EQ(relay->stats().upgraded, 2);
    EXPECT_EQ(firstFailure(), "");
}

TEST_F(ProxySignInTunnelTest, ARefusedSignInIsReportedWithTheSchemesTried)
{
    Squid::Schemes schemes;
    schemes.ntlm = true;
    // Only NTLM is offered here, so the refusal can name just that scheme.
    START_SQUID(proxy, schemes);
    startRelay();
    startForwarder(proxyAt(proxy, "WORKGROUP\\user", "wrong"));
    // With the CONNECT refused, the local connection gets nothing back, and echo returns an empty
    // string.
    EXPECT_EQ(echo("refused"), "");
    // The report may arrive after echo returns, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return !firstFailure().empty(); }));
    EXPECT_NE(firstFailure().find("Cannot establish proxy connection: Proxy Authentication Required "
                                  "(NTLM: refused by the proxy)"),
              std::string::npos)
        << firstFailure();
    // The report must not carry the password "wrong".
    EXPECT_EQ(firstFailure().find("wrong"), std::string::npos) << "never the password";
    // The proxy refused the CONNECT, so no request ever reached the relay to be upgraded.
    EXPECT_EQ(relay->stats().upgraded, 0);
}

TEST_F(ProxySignInTunnelTest, NegotiateSignsInWithTheUsersKerberosTicket)
{
    using Tovra::Net::Testing::KerberosRealm;
    REQUIRE_KERBEROS_REALM();
#ifndef _WIN32
    KerberosRealm::useHere();
#endif
    Squid::Schemes schemes;
    schemes.negotiateKeytab = KerberosRealm::keytab();
    schemes.basic = true;
    START_SQUID(proxy, schemes);
    startRelay();
    // Empty proxy credentials mean the Negotiate sign-in has to come from the Kerberos ticket, not
    // from a user name and password.
    startForwarder(proxyAt(proxy, "", ""));
    EXPECT_EQ(echo("single sign-on"), "single sign-on");
    // The access log records the signed-in principal. Its line can appear after the request
    // completes, so the test polls every 20 ms for up to 10 s.
    EXPECT_TRUE(waitUntil([&] { return proxy.accessLog().find("alice@QUORVAN.TEST") != std::string::npos; },
                          std::chrono::seconds(10), std::chrono::milliseconds(20)))
        << proxy.accessLog();
}


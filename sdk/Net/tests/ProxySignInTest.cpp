// Signing in to a proxy: the challenges read from a 407, the choice of scheme, and the whole
// exchange against a real Squid (Basic, NTLM and, on Linux, Negotiate with a Kerberos realm of
// the test's own). Each exchange ends with data through the tunnel it opened.
#include "HTTPTestSupport.h"
#include "LoopbackServer.h"
#include "ProxyAuthenticator.h"
#include "ScopedEnvironment.h"
#include "Squid.h"
#include "KerberosRealm.h"
#include "WebSocketTestPeer.h"

#include "Tovra/Base64.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::Peer;
using Tovra::Net::Testing::proxyConfigAt;
using Tovra::Net::Testing::Squid;

namespace {

HTTPResponse challenge(const std::vector<std::string>& headers)
{
    HTTPResponse response(HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED);
    for (const std::string& value : headers) response.add("Proxy-Authenticate", value);
    return response;
}

std::string describe(const std::vector<ProxyChallenge>& challenges)
{
    std::string text;
    for (const auto& c : challenges) text += "[" + c.scheme + "|" + c.data + "]";
    return text;
}

// A target behind the proxy that answers "ping" with "pong", once per connection, for up to
// four connections.
struct PongTarget {
    LoopbackServer server{[](StreamSocket& s) {
                              if (Peer::readBytes(s, 4) == "ping") Peer::send(s, "pong");
                              Peer::awaitClose(s);
                          },
                          4};
    ~PongTarget() { server.stop(std::chrono::milliseconds(0)); }
};

// Opens the tunnel through the proxy and sends a ping through it.
std::string pingThrough(std::uint16_t targetPort, const ProxyConfig& config)
{
    HTTPClientSession session("127.0.0.1", targetPort, config);
    session.setTimeout(Timespan(15, 0));
    StreamSocket tunnel = session.proxyConnect();
    tunnel.setReceiveTimeout(Timespan(10, 0));
    tunnel.sendBytes("ping", 4);
    std::string reply = Peer::readBytes(tunnel, 4);
    tunnel.close();
    return reply;
}

std::string refusal(std::uint16_t targetPort, const ProxyConfig& config)
{
    try {
        pingThrough(targetPort, config);
    } catch (const HTTPException& e) {
        return e.displayText() + " [" + std::to_string(e.code()) + "]";
    }
    return "tunnel opened";
}

// Squid logs a tunnel once it has ended.
bool waitUntilLogged(const Squid& proxy, const std::string& text)
{
    return Tovra::Net::Testing::waitUntil([&] { return proxy.accessLog().find(text) != std::string::npos; },
                                          std::chrono::seconds(10), std::chrono::milliseconds(20));
}

ProxyConfig signInAt(const Squid& proxy, ProxyAuthentication method, const std::string& user = "",
                     const std::string& password = "")
{
    ProxyConfig config = proxyConfigAt(proxy.port(), user, password);
    config.authMethod = method;
    return config;
}

} // namespace

TEST(ProxySignInTest, ChallengesAreReadFromEveryHeaderAndList)
{
    struct Case {
        std::vector<std::string> headers;
        std::string expected;
    };
    const Case cases[] = {
        {{"Negotiate", "NTLM", "Basic realm=\"Squid proxy\""}, "[Negotiate|][NTLM|][Basic|realm=\"Squid proxy\"]"},
        {{"NTLM TlRMTVNTUAACAAAA=="}, "[NTLM|TlRMTVNTUAACAAAA==]"},
        {{"Negotiate, NTLM, Basic realm=\"a, b\", charset=\"UTF-8\""},
         "[Negotiate|][NTLM|][Basic|realm=\"a, b\", charset=\"UTF-8\"]"},
        {{"Basic realm=\"say \\\"hi\\\", then go\""}, "[Basic|realm=\"say \\\"hi\\\", then go\"]"},
        {{" , ", ""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(parseProxyChallenges(challenge(c.headers))), c.expected);
}

TEST(ProxySignInTest, SchemeChoiceFollowsTheMethodAndTheOffer)
{
    const std::string basicUser = "Basic " + Base64::encode("user:password");
    struct Case {
        ProxyAuthentication method;
        std::string user;
        std::vector<std::string> offered;
        std::string initial, first; // "" means none
    };
    const Case cases[] = {
        // Basic by name goes up front, and not again once the proxy turns it down.
        {PROXY_AUTH_HTTP_BASIC, "user", {"Basic realm=\"x\""}, basicUser, ""},
        // Automatic: nothing before the proxy asks, then Basic when it is all that is offered.
        {PROXY_AUTH_AUTO, "user", {"Basic realm=\"x\""}, "", basicUser},
        // Without a user name Basic has nothing to send.
        {PROXY_AUTH_AUTO, "", {"Basic realm=\"x\""}, "", ""},
        {PROXY_AUTH_NONE, "user", {"Basic realm=\"x\""}, "", ""},
        // A fixed scheme the proxy does not offer is not replaced by another.
        {PROXY_AUTH_NTLM, "user", {"Basic realm=\"x\""}, "", ""},
        {PROXY_AUTH_NEGOTIATE, "user", {"Basic realm=\"x\""}, "", ""},
    };
    for (const Case& c : cases) {
        ProxyConfig config = proxyConfigAt(3128, c.user, "password");
        config.authMethod = c.method;
        ProxyAuthenticator authenticator(config, "127.0.0.1");
        EXPECT_EQ(authenticator.initial(), c.initial) << c.method;
        EXPECT_EQ(authenticator.respond(challenge(c.offered)), c.first) << c.method;
    }
}

TEST(ProxySignInTest, AnNtlmChallengeIsAnsweredWithTheNextLegAndABareOneEndsTheScheme)
{
    ProxyConfig config = proxyConfigAt(3128, "WORKGROUP\\user", "password");
    config.authMethod = PROXY_AUTH_AUTO;
    ProxyAuthenticator authenticator(config, "127.0.0.1");
    const std::string negotiate = authenticator.respond(challenge({"NTLM", "Basic realm=\"x\""}));
    ASSERT_EQ(negotiate.rfind("NTLM ", 0), 0u) << negotiate;
    // The first leg is an NTLM NEGOTIATE message (type 1).
    const std::string type1 = Base64::decode(negotiate.substr(5));
    ASSERT_GE(type1.size(), 12u);
    EXPECT_EQ(type1.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(type1[8], 1);
    EXPECT_TRUE(authenticator.connectionBased());
    // A bare challenge after our leg turns NTLM down; Basic, offered too, comes next.
    EXPECT_EQ(authenticator.respond(challenge({"NTLM", "Basic realm=\"x\""})),
              "Basic " + Base64::encode("WORKGROUP\\user:password"));
    EXPECT_EQ(authenticator.failures(), "NTLM: refused by the proxy");
    EXPECT_EQ(authenticator.respond(challenge({"NTLM", "Basic realm=\"x\""})), "");
    EXPECT_EQ(authenticator.failures(), "NTLM: refused by the proxy; Basic: refused by the proxy");
}

TEST(ProxySignInTest, DigestIsRefusedBeforeAnythingIsSent)
{
    ProxyConfig config = proxyConfigAt(3128);
    config.authMethod = PROXY_AUTH_HTTP_DIGEST;
    ProxyAuthenticator authenticator(config, "127.0.0.1");
    EXPECT_THROW(authenticator.initial(), NotImplementedException);
}

TEST(ProxySignInTest, SquidBasicOpensTheTunnelOnlyWithTheRightPassword)
{
    PongTarget target;
    Squid::Schemes schemes;
    schemes.basic = true;
    START_SQUID(proxy, schemes);
    EXPECT_EQ(pingThrough(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO, "user", "password")), "pong");
    EXPECT_EQ(refusal(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO, "user", "wrong")),
              "HTTP Exception: Cannot establish proxy connection: Proxy Authentication Required "
              "(Basic: refused by the proxy) [407]");
    EXPECT_EQ(refusal(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO)),
              "HTTP Exception: Cannot establish proxy connection: Proxy Authentication Required [407]");
    EXPECT_TRUE(waitUntilLogged(proxy, " user ")) << proxy.accessLog();
}

TEST(ProxySignInTest, SquidNtlmSignsInOverOneConnectionWithTheGivenCredentials)
{
    PongTarget target;
    Squid::Schemes schemes;
    schemes.ntlm = true;
    schemes.basic = true;
    START_SQUID(proxy, schemes);
    // Squid offers NTLM before Basic, and the automatic choice takes NTLM: Basic would refuse
    // this user name, which is not in its password file. The three legs only succeed on one
    // connection, and the proxy's helper checks the NTLMv2 answer against the password.
    EXPECT_EQ(pingThrough(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO, "WORKGROUP\\user", "password")),
              "pong");
    // Squid's log doubles the backslash.
    EXPECT_TRUE(waitUntilLogged(proxy, "WORKGROUP\\\\user")) << proxy.accessLog();
    EXPECT_EQ(pingThrough(target.server.port(), signInAt(proxy, PROXY_AUTH_NTLM, "user@OFFICE", "password")), "pong");
    EXPECT_EQ(refusal(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO, "WORKGROUP\\user", "wrong")),
              "HTTP Exception: Cannot establish proxy connection: Proxy Authentication Required "
              "(NTLM: refused by the proxy; Basic: refused by the proxy) [407]");
}

TEST(ProxySignInTest, SquidNegotiateTakesTheUsersKerberosTicketWithoutAPassword)
{
    using Tovra::Net::Testing::KerberosRealm;
    REQUIRE_KERBEROS_REALM();
#ifndef _WIN32
    KerberosRealm::useHere();
#endif
    PongTarget target;
    Squid::Schemes schemes;
    schemes.negotiateKeytab = KerberosRealm::keytab();
    schemes.ntlm = true;
    schemes.basic = true;
    START_SQUID(proxy, schemes);
    // No name: the user's ticket signs in (on Windows through SSPI, which under Wine reaches the
    // same ticket through its Kerberos).
    EXPECT_EQ(pingThrough(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO)), "pong");
    EXPECT_TRUE(waitUntilLogged(proxy, "alice@QUORVAN.TEST")) << proxy.accessLog() << proxy.log();
#ifndef _WIN32
    // Without a ticket (and no NTLM credentials either) every scheme fails, and the error says why.
    TovraTest::ScopedEnvironment noTicket("KRB5CCNAME", "FILE:/nonexistent/ccache");
    const std::string text = refusal(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO));
    EXPECT_NE(text.find("Proxy Authentication Required (Negotiate: "), std::string::npos) << text;
    EXPECT_NE(text.find("; NTLM: "), std::string::npos) << text;
    // With a name and password from the settings and no ticket, NTLM signs in: inside Negotiate
    // where the proxy takes that, else on its own.
    EXPECT_EQ(pingThrough(target.server.port(), signInAt(proxy, PROXY_AUTH_AUTO, "WORKGROUP\\user", "password")),
              "pong");
#endif
}


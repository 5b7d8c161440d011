#include "Tovra/Porthaul/LocalPortForwarder.h"

#include "LoopbackServer.h"
#include "UpgradingPeer.h"
#include "Tovra/Base64.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Tovra;
using namespace Tovra::Porthaul;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::headerValue;
using Tovra::Net::Testing::UpgradingPeer;
using Tovra::Net::Testing::waitUntil;

namespace {

// The tunnel reaches its server through the process-wide session factory, which the program
// sets up at start; so do the tests (registrations are counted, once per file is harmless).
const bool httpRegistered = (Net::HTTPSessionInstantiator::registerInstantiator(), true);

std::unique_ptr<LocalPortForwarder> forwarderTo(const std::string& uri, WebSocketFactory::Ptr pFactory,
                                                std::uint16_t remotePort = 2222)
{
    return std::make_unique<LocalPortForwarder>(Net::SocketAddress("127.0.0.1", 0), remotePort, URI(uri),
                                                Net::TCPServerParams::Ptr(), pFactory);
}

StreamSocket connectTo(const LocalPortForwarder& forwarder)
{
    StreamSocket socket;
    socket.connect(Net::SocketAddress("127.0.0.1", forwarder.localPort()), Timespan(10, 0));
    return socket;
}

// The lines of a request head without the request line, as "Name: value".
std::vector<std::string> headerNames(const std::string& head)
{
    std::vector<std::string> names;
    std::size_t pos = head.find("\r\n") + 2;
    while (pos < head.size() - 2) {
        const std::size_t end = head.find("\r\n", pos);
        names.push_back(head.substr(pos, head.find(':', pos) - pos));
        pos = end + 2;
    }
    return names;
}

} // namespace

TEST(LocalPortForwarderTest, OpeningRequestIsAPostWithThePorthaulHeadersInOrder)
{
    UpgradingPeer peer;
    auto forwarder = forwarderTo("http://127.0.0.1:" + std::to_string(peer.port()),
                                 std::make_shared<DefaultWebSocketFactory>("alice", "s3cret", Timespan(10, 0)), 5901);
    EXPECT_NE(forwarder->localPort(), 0);
    StreamSocket socket = connectTo(*forwarder);
    ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2; }));
    socket.close();
    peer.stop();

    const std::string head = peer.heads().at(0);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST / HTTP/1.1");
    EXPECT_EQ(headerValue(head, "X-Porthaul-RemotePort"), "5901");
    EXPECT_EQ(headerValue(head, "Authorization"), "Basic " + Base64::encode("alice:s3cret"));
    const std::vector<std::string> names = headerNames(head);
    const std::vector<std::string> first(names.begin(), names.begin() + 7);
    EXPECT_EQ(first, (std::vector<std::string>{"Sec-WebSocket-Protocol", "X-Porthaul-RemotePort", "Authorization",
                                               "Connection", "Upgrade", "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
}

TEST(LocalPortForwarderTest, DefaultFactoryCredentialRules)
{
    struct Case {
        const char* user;
        const char* password;
        std::string expected;
    } cases[] = {
        {"", "ignored", ""},
        {"bob", "", "Basic " + Base64::encode("bob:")},
        {"bob", "pw:with:colons", "Basic " + Base64::encode("bob:pw:with:colons")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + std::string("/") + c.password);
        UpgradingPeer peer;
        auto forwarder = forwarderTo("http://127.0.0.1:" + std::to_string(peer.port()) + "/path?a=1",
                                     std::make_shared<DefaultWebSocketFactory>(c.user, c.password, Timespan(10, 0)));
        StreamSocket socket = connectTo(*forwarder);
        ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 2; }));
        socket.close();
        peer.stop();
        const std::string head = peer.heads().at(0);
        EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /path?a=1 HTTP/1.1");
        EXPECT_EQ(headerValue(head, "Authorization"), c.expected);
        EXPECT_EQ(head.find("Authorization") == std::string::npos, c.expected.empty());
    }
}

TEST(LocalPortForwarderTest, TwoLocalConnectionsOpenTwoWebSockets)
{
    UpgradingPeer peer(2);
    auto forwarder = forwarderTo("http://127.0.0.1:" + std::to_string(peer.port()) + "/",
                                 std::make_shared<DefaultWebSocketFactory>("", "", Timespan(10, 0)), 22);
    StreamSocket a = connectTo(*forwarder);
    StreamSocket b = connectTo(*forwarder);
    ASSERT_TRUE(waitUntil([&] { return forwarder->dispatcher()->socketCount() == 4; }));
    forwarder.reset();
    peer.stop();
    ASSERT_EQ(peer.heads().size(), 2u);
    for (const std::string& head : peer.heads()) EXPECT_EQ(headerValue(head, "X-Porthaul-RemotePort"), "22");
}

TEST(LocalPortForwarderTest, PortInUseAndBadSchemeAreReported)
{
    auto factory = std::make_shared<DefaultWebSocketFactory>("", "", Timespan(1, 0));
    auto first = forwarderTo("http://127.0.0.1:1/", factory);
    EXPECT_THROW(LocalPortForwarder(Net::SocketAddress("127.0.0.1", first->localPort()), 22, URI("http://127.0.0.1:1/"),
                                    Net::TCPServerParams::Ptr(), factory),
                 Net::NetException);

    // An unknown scheme fails in the factory: the local connection is closed without data.
    auto forwarder = forwarderTo("gopher://127.0.0.1:1/", factory);
    StreamSocket socket = connectTo(*forwarder);
    socket.setReceiveTimeout(Timespan(10, 0));
    char byte;
    EXPECT_EQ(socket.receiveBytes(&byte, 1), 0);
}

TEST(LocalPortForwarderTest, EachConnectionTellsWhetherItsTunnelOpened)
{
    UpgradingPeer peer;
    const struct {
        std::string uri;
        int failures;
        int opened;
    } cases[] = {
        {"http://127.0.0.1:1/", 1, 0},
        {"http://127.0.0.1:" + std::to_string(peer.port()) + "/", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        std::atomic<int> failures{0}, opened{0};
        auto forwarder = forwarderTo(c.uri, std::make_shared<DefaultWebSocketFactory>("", "", Timespan(10, 0)));
        forwarder->setFailureCallback([&](const std::string&) { ++failures; });
        forwarder->setOpenedCallback([&] { ++opened; });
        StreamSocket socket = connectTo(*forwarder);
        ASSERT_TRUE(waitUntil([&] { return failures + opened == 1; }));
        forwarder.reset();
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(opened, c.opened);
    }
    peer.stop();
}

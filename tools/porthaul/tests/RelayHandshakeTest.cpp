// The relay's opening handshake against clients that connect and stay silent, or trickle: none
// of them may hold up a real client, each is cut at its deadline counted from accept, and a
// stop with many of them waiting is prompt.
#include "RelayTestSupport.h"

#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace PorthaulTool;
using namespace PorthaulTool::Testing;
using Tovra::Net::StreamSocket;
using Tovra::Net::WebSocket;
using Tovra::Net::Testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<StreamSocket> idleConnections(std::uint16_t relayPort, int count)
{
    std::vector<StreamSocket> idle;
    idle.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) idle.emplace_back(Tovra::Net::SocketAddress("127.0.0.1", relayPort));
    return idle;
}

// True when the relay ended the connection (end of stream or reset) within the limit; false
// when the limit passed first.
bool closedByRelay(StreamSocket& socket, const Tovra::Timespan& limit = Tovra::Timespan(5, 0))
{
    socket.setReceiveTimeout(limit);
    char byte;
    try {
        return socket.receiveBytes(&byte, 1) == 0;
    } catch (const Tovra::TimeoutException&) {
        return false;
    } catch (const Tovra::Exception&) {
        return true;
    }
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(RelayHandshakeTest, SixHundredIdleConnectionsDoNotHoldUpARealClient)
{
    LoopbackServer device(echo);
    Relay relay(relayOptions(device.port()));
    std::vector<StreamSocket> idle = idleConnections(relay.port(), 600);

    const auto start = Clock::now();
    WebSocket webSocket = openTunnel(relay.port(), device.port());
    // Once one idle socket held a handshake thread for the whole time limit; the bound is far
    // above what an upgrade takes and far below that.
    EXPECT_LT(secondsSince(start), 3.0);
    webSocket.sendFrame("through", 7);
    char buffer[16];
    int flags = 0;
    const int n = webSocket.receiveFrame(buffer, sizeof buffer, flags);
    EXPECT_EQ(std::string(buffer, std::size_t(std::max(n, 0))), "through");
    EXPECT_EQ(relay.stats().upgraded, 1);

    webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    idle.clear();
    relay.stop();
    device.stop();
    EXPECT_EQ(device.failure(), "");
}

TEST(RelayHandshakeTest, TricklingClientIsCutAtItsDeadlineFromAccept)
{
    RelayOptions options = relayOptions(1);
    options.handshakeTimeout = Tovra::Timespan(1, 0);
    Relay relay(options);
    StreamSocket client(Tovra::Net::SocketAddress("127.0.0.1", relay.port()));
    const auto start = Clock::now();
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(100, 'f');
    bool closed = false;
    // One byte per 200 ms, each of them a sign of life that must not extend the deadline.
    for (std::size_t i = 0; i < request.size() && !closed && secondsSince(start) < 5; ++i) {
        try {
            client.sendBytes(&request[i], 1);
        } catch (const Tovra::Exception&) {
            closed = true;
            break;
        }
        if (client.poll(Tovra::Timespan(200 * Tovra::Timespan::MILLISECONDS), Tovra::Net::Socket::SELECT_READ))
            closed = closedByRelay(client);
    }
    const double elapsed = secondsSince(start);
    ASSERT_TRUE(closed) << "still open after " << elapsed << " s";
    EXPECT_GE(elapsed, 0.9) << "cut before its time";
    EXPECT_LT(elapsed, 3.0);
}

TEST(RelayHandshakeTest, HeadSizeLimitAndHeadsSplitAcrossReads)
{
    LoopbackServer device(echo, 6);
    Relay relay(relayOptions(device.port()));
    // Filler in header lines of 7000 bytes, below the parser's limit for one value.
    const auto requestWith = [&](std::size_t fillerBytes) {
        std::string filler;
        for (std::size_t at = 0, i = 0; at < fillerBytes; at += 7000, ++i)
            filler += "X-Filler-" + std::to_string(i) + ": " +
                      std::string(std::min<std::size_t>(7000, fillerBytes - at), 'f') + "\r\n";
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Protocol: " + PROTOCOL +
               "\r\nX-Porthaul-RemotePort: " + std::to_string(device.port()) +
               "\r\nAuthorization: " + basicAuthorization(USER, PASSWORD) +
               "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
               RawClient::KEY + "\r\n" + filler + "\r\n";
    };
    const std::string normal = requestWith(1);
    const struct {
        const char* what;
        std::string text;
        std::size_t split;   // where the request is cut into two writes; 0 for one write
        int status;
    } cases[] = {
        {"just under the limit", requestWith(15 * 1024), 0, 101},
        {"over the limit", requestWith(20 * 1024), 0, 400},
        {"end split after CR", normal, normal.size() - 3, 101},
        {"end split after CR LF", normal, normal.size() - 2, 101},
        {"end split after CR LF CR", normal, normal.size() - 1, 101},
        {"split in a header", normal, normal.size() / 2, 101},
        {"split before the end", normal, normal.size() - 4, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(relay.port());
        if (c.split) {
            client.send(c.text.substr(0, c.split));
            // No answer to a partial head; the wait also lets the relay read the first part alone.
            EXPECT_FALSE(client.socket().poll(Tovra::Timespan(50 * Tovra::Timespan::MILLISECONDS),
                                              Tovra::Net::Socket::SELECT_READ));
            client.request(c.text.substr(c.split));
        } else {
            client.request(c.text);
        }
        EXPECT_EQ(client.status(), c.status);
    }
    EXPECT_TRUE(Tovra::Net::Testing::waitUntil([&] { return relay.stats().upgraded == 6; }));
}

TEST(RelayHandshakeTest, StopWithAHundredIdleHandshakesIsPromptAndClosesThem)
{
    auto relay = std::make_unique<Relay>(relayOptions(1));
    std::vector<StreamSocket> idle = idleConnections(relay->port(), 100);
    // One complete exchange after them, so that the idle ones have been accepted.
    RawClient client(relay->port());
    client.request("GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(client.status(), 400);

    const auto start = Clock::now();
    relay->stop();
    // The time limit of a handshake is 10 s: a stop that waited for it would take that long.
    EXPECT_LT(secondsSince(start), 3.0);
    for (std::size_t i = 0; i < idle.size(); ++i) EXPECT_TRUE(closedByRelay(idle[i])) << i;
}

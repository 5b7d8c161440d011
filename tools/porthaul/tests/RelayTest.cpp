/*
 * Checks the relay from end to end against an echo device. Each test puts a Relay built by
 * relayOptions in front of a LoopbackServer. It talks to the relay through a WebSocket or a
 * RawClient, then reads relay.stats() to confirm the upgrades, refusals, close codes, pings and
 * active tunnels counted inside. The cases cover the upgrade and subprotocol, data cut into frames
 * both ways, closes from either side, the order of checks on the opening request, 400 answers to
 * malformed heads, 1002 answers to unmasked frames, two hundred tunnels at once, stop, and the
 * checks made at construction.
 */
#include "RelayTestSupport.h"

#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace PorthaulTool;
using namespace PorthaulTool::Testing;
using Tovra::Net::HTTPResponse;
using Tovra::Net::WebSocket;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::waitUntil;

namespace {

// Receives binary frames until length bytes arrived; every frame must fit the protocol's 2048.
std::string receivePayload(WebSocket& webSocket, std::size_t length)
{
    std::string data;
    char buffer[2048];
    // Stops early on a non-binary frame, or on a read of zero or less. The caller then gets short
    // data, which its comparison reports.
    while (data.size() < length) {
        int flags = 0;
        const int n = webSocket.receiveFrame(buffer, sizeof buffer, flags);
        if ((flags & WebSocket::FRAME_OP_BITMASK) != WebSocket::FRAME_OP_BINARY || n <= 0) break;
        data.append(buffer, std::size_t(n));
    }
    return data;
}

std::string pattern(std::size_t length, int seed)
{
    std::string data(length, '\0');
    // Byte i is (i*31 + seed*7) mod 256. With seed 1, byte 0 is 7 and byte 1 is 38, so each seed
    // gives its tunnel distinct contents.
    for (std::size_t i = 0; i < length; ++i) data[i] = char((i * 31 + std::size_t(seed) * 7) & 0xff);
    return data;
}

} // namespace

TEST(RelayTest, UpgradesRelaysBothWaysAndAnswersTheClientsClose)
{
    LoopbackServer device(echo);
    Relay relay(relayOptions(device.port()));
    HTTPResponse response;
    WebSocket webSocket = openTunnel(relay.port(), device.port(), basicAuthorization(USER, PASSWORD), response);
    // The relay answers with the same subprotocol the client asked for.
    EXPECT_EQ(response.get("Sec-WebSocket-Protocol", ""), PROTOCOL);

    // More than one frame's worth each way: the relay must cut what the device sends.
    const std::string data = pattern(5000, 1);
    // The 5000 bytes go out as frames of 2048, 2048 and 904.
    for (std::size_t at = 0; at < data.size(); at += 2048)
        webSocket.sendFrame(data.data() + at, int(std::min<std::size_t>(2048, data.size() - at)));
    EXPECT_EQ(receivePayload(webSocket, data.size()), data);

    webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    char buffer[16];
    int flags = 0;
    const int n = webSocket.receiveFrame(buffer, sizeof buffer, flags);
    EXPECT_EQ(flags, WebSocket::FRAME_CLOSE);
    EXPECT_EQ(closeCode(std::string(buffer, std::size_t(n))), 1000);
    // After its close frame the relay ends the connection, and the next read returns zero.
    EXPECT_EQ(webSocket.receiveFrame(buffer, sizeof buffer, flags), 0) << "the relay closes after its close frame";

    // The counters are read only once the tunnel has been torn down.
    EXPECT_TRUE(waitUntil([&] { return relay.stats().active == 0; }));
    const RelayStats stats = relay.stats();
    EXPECT_EQ(stats.upgraded, 1);
    EXPECT_EQ(stats.closeCodes, std::vector<int>{1000});
    // The remote port is recorded as the text the client sent.
    EXPECT_EQ(stats.remotePorts, std::vector<std::string>{std::to_string(device.port())});
    device.stop();
    EXPECT_EQ(device.failure(), "");
}

TEST(RelayTest, DeviceClosingSendsItsLastBytesThenClose1000)
{
    // The device writes "bye" and returns, which ends its connection. The relay must pass those
    // bytes on before its close 1000.
    LoopbackServer device([](Tovra::Net::StreamSocket& socket) { socket.sendBytes("bye", 3); });
    Relay relay(relayOptions(device.port()));
    RawClient client(relay.port());
    client.open(device.port());
    ASSERT_EQ(client.status(), 101);
    const auto data = client.readFrame();
    EXPECT_EQ(data.flags, WebSocket::FRAME_BINARY);
    EXPECT_FALSE(data.masked) << "a server's frames are not masked";
    EXPECT_EQ(data.payload, "bye");
    const auto close = client.readFrame();
    EXPECT_EQ(close.flags, WebSocket::FRAME_CLOSE);
    EXPECT_EQ(closeCode(close.payload), 1000);
    // The relay closes the TCP connection after its close frame.
    EXPECT_TRUE(client.endsWithoutMoreBytes());
}

TEST(RelayTest, OpeningRequestsAreCheckedInOrder)
{
    // Two connections, one for each of the two 101 cases.
    LoopbackServer device(echo, 2);
    Relay relay(relayOptions(device.port()));
    const Tovra::Net::Testing::RefusingPort refusingPort;
    const std::uint16_t refusing = refusingPort.port();
    struct Case {
        const char* what;
        std::string authorization;
        std::uint16_t port;
        int status;
    };
    // Eight cases expect 401, one expects 403 and two expect 101; the counters checked below match
    // those numbers.
    const Case cases[] = {
        {"no credentials", "", device.port(), 401},
        {"wrong password", basicAuthorization(USER, "s3cret"), device.port(), 401},
        {"password as a prefix", basicAuthorization(USER, PASSWORD + "x"), device.port(), 401},
        {"other user", basicAuthorization("admin", PASSWORD), device.port(), 401},
        {"not Base64", "Basic !!!", device.port(), 401},
        {"wrong token", "bearer " + TOKEN + "x", device.port(), 401},
        {"token as Basic", "Basic " + TOKEN, device.port(), 401},
        {"port not allowed", basicAuthorization(USER, PASSWORD), std::uint16_t(device.port() + 1), 403},
        {"unauthorized before forbidden", "", std::uint16_t(device.port() + 1), 401},
        {"Basic", basicAuthorization(USER, PASSWORD), device.port(), 101},
        {"bearer, any case of the scheme", "Bearer " + TOKEN, device.port(), 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(relay.port());
        client.open(c.port, c.authorization);
        EXPECT_EQ(client.status(), c.status);
        if (c.status == 401) {
            // Every 401 carries the Basic challenge for the realm "porthaul".
            EXPECT_EQ(client.header("WWW-Authenticate"), "Basic realm=\"porthaul\"");
        }
    }
    // A device port that refuses is the relay's problem, not the client's.
    Relay refusingRelay(relayOptions(refusing));
    RawClient client(refusingRelay.port());
    client.open(refusing);
    EXPECT_EQ(client.status(), 502);

    const RelayStats stats = relay.stats();
    EXPECT_EQ(stats.unauthorized, 8);
    EXPECT_EQ(stats.forbidden, 1);
    EXPECT_EQ(stats.upgraded, 2);
}

TEST(RelayTest, MalformedOpeningRequestsGet400)
{
    // Every case must be refused with 400, so nothing stands behind allowed port 1.
    Relay relay(relayOptions(1));
    // A complete upgrade header block. Each case drops or spoils one part of the request.
    const std::string upgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nAuthorization: " +
                                basicAuthorization(USER, PASSWORD) + "\r\n";
    const std::string protocol = "Sec-WebSocket-Protocol: " + PROTOCOL + "\r\n";
    const std::string port = "X-Porthaul-RemotePort: 1\r\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no upgrade", "POST / HTTP/1.1\r\n" + protocol + port + "\r\n"},
        {"no subprotocol", "POST / HTTP/1.1\r\n" + upgrade + port + "\r\n"},
        {"other subprotocol", "POST / HTTP/1.1\r\n" + upgrade + port + "Sec-WebSocket-Protocol: chat\r\n\r\n"},
        {"no port", "POST / HTTP/1.1\r\n" + upgrade + protocol + "\r\n"},
        {"port not a number", "POST / HTTP/1.1\r\n" + upgrade + protocol + "X-Porthaul-RemotePort: 22x\r\n\r\n"},
        {"port out of range", "POST / HTTP/1.1\r\n" + upgrade + protocol + "X-Porthaul-RemotePort: 65536\r\n\r\n"},
        {"other method", "PUT / HTTP/1.1\r\n" + upgrade + protocol + port + "\r\n"},
        {"garbage", "\x01\x02 nonsense\r\n\r\n"},
        {"head too long", "POST / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'f') + "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(relay.port());
        client.request(c.text);
        EXPECT_EQ(client.status(), 400);
        EXPECT_TRUE(client.endsWithoutMoreBytes());
    }
}

TEST(RelayTest, UnmaskedClientFrameEndsTheTunnelWith1002)
{
    LoopbackServer device(echo);
    Relay relay(relayOptions(device.port()));
    RawClient client(relay.port());
    client.open(device.port());
    ASSERT_EQ(client.status(), 101);
    // With no mask key, the frame goes out unmasked, which a client may not send.
    client.send(Tovra::Net::Testing::makeFrame(WebSocket::FRAME_BINARY, "plain"));
    const auto close = client.readFrame();
    EXPECT_EQ(close.flags, WebSocket::FRAME_CLOSE);
    EXPECT_EQ(closeCode(close.payload), 1002);
    EXPECT_TRUE(client.endsWithoutMoreBytes());
    EXPECT_TRUE(waitUntil([&] { return relay.stats().active == 0; }));
}

TEST(RelayTest, PingIsAnsweredBeforeLaterDataAndOtherFramesAreIgnored)
{
    LoopbackServer device(echo);
    Relay relay(relayOptions(device.port()));
    RawClient client(relay.port());
    client.open(device.port());
    ASSERT_EQ(client.status(), 101);
    // One write: the relay finds all three frames in one read and must handle each.
    client.send(Tovra::Net::Testing::makeFrame(WebSocket::FRAME_PING, "are you there", "k3y!") +
                Tovra::Net::Testing::makeFrame(WebSocket::FRAME_TEXT, "not for the device", "k3y!") +
                Tovra::Net::Testing::makeFrame(WebSocket::FRAME_BINARY, "data", "k3y!"));
    // The pong must come before the echo of the data that followed it. The text frame reaches the
    // device not at all.
    const auto pong = client.readFrame();
    EXPECT_EQ(pong.flags, WebSocket::FRAME_PONG);
    EXPECT_EQ(pong.payload, "are you there");
    const auto data = client.readFrame();
    EXPECT_EQ(data.flags, WebSocket::FRAME_BINARY);
    EXPECT_EQ(data.payload, "data");
    // A close with an empty payload carries no status and is recorded as -1, yet the relay still
    // answers 1000.
    client.sendFrame(WebSocket::FRAME_CLOSE, "");
    const auto close = client.readFrame();
    EXPECT_EQ(close.flags, WebSocket::FRAME_CLOSE);
    EXPECT_EQ(closeCode(close.payload), 1000);

    EXPECT_TRUE(waitUntil([&] { return relay.stats().active == 0; }));
    const RelayStats stats = relay.stats();
    EXPECT_EQ(stats.pingsReceived, 1);
    EXPECT_EQ(stats.pongsSent, 1);
    EXPECT_EQ(stats.closeCodes, std::vector<int>{-1});
}

TEST(RelayTest, TwoHundredTunnelsRelayAtOnce)
{
    constexpr int COUNT = 200;
    LoopbackServer device(echo, COUNT);
    Relay relay(relayOptions(device.port()));
    std::vector<WebSocket> tunnels;
    tunnels.reserve(COUNT);
    // All tunnels are opened one after another before any data is sent.
    for (int i = 0; i < COUNT; ++i) tunnels.push_back(openTunnel(relay.port(), device.port()));
    // Only once all are open, so that each must still be served while the others are.
    EXPECT_TRUE(waitUntil([&] { return relay.stats().active == COUNT; }));
    for (int i = 0; i < COUNT; ++i) {
        const std::string data = pattern(3000, i);
        // Each 3000-byte pattern goes out as frames of 2048 and 952.
        tunnels[std::size_t(i)].sendFrame(data.data(), 2048);
        tunnels[std::size_t(i)].sendFrame(data.data() + 2048, int(data.size()) - 2048);
    }
    // Reading starts only after every tunnel has sent, so all two hundred must hold their data at
    // the same time.
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(receivePayload(tunnels[std::size_t(i)], 3000), pattern(3000, i)) << i;
    for (auto& webSocket : tunnels) webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    EXPECT_TRUE(waitUntil([&] { return relay.stats().active == 0; }));
    // One close code is recorded per tunnel.
    EXPECT_EQ(relay.stats().closeCodes.size(), std::size_t(COUNT));
    tunnels.clear();
    device.stop();
    EXPECT_EQ(device.failure(), "");
}

TEST(RelayTest, StopClosesOpenTunnelsAndNeedsNoSecondCall)
{
    LoopbackServer device(echo);
    auto relay = std::make_unique<Relay>(relayOptions(device.port()));
    WebSocket webSocket = openTunnel(relay->port(), device.port());
    // Stop ends the open tunnel, and the client sees either end of stream or a reset.
    relay->stop();
    char buffer[16];
    int flags = 0;
    try {
        EXPECT_EQ(webSocket.receiveFrame(buffer, sizeof buffer, flags), 0);
    } catch (const Tovra::Net::NetException&) {
        // A reset ends the tunnel as well.
    }
    // A second stop must return at once; destruction afterwards must also succeed.
    relay->stop();
    EXPECT_EQ(relay->stats().active, 0);
    relay.reset();
}

TEST(RelayTest, RefusesToStartWithoutCredentialsOrOnABusyPort)
{
    RelayOptions options;
    options.allowedPorts = {22};
    // With neither user credentials nor noAuth set, construction throws InvalidArgumentException.
    EXPECT_THROW(Relay{options}, Tovra::InvalidArgumentException);
    options.noAuth = true;
    Relay first(options);
    // The first relay already holds this address, so binding to it again throws NetException.
    options.listen = first.address();
    EXPECT_THROW(Relay{options}, Tovra::Net::NetException);
}

TEST(RelayTest, NoAuthAcceptsAnyCredentials)
{
    LoopbackServer device(echo, 2);
    RelayOptions options;
    options.noAuth = true;
    options.allowedPorts = {device.port()};
    Relay relay(options);
    // With noAuth, both an empty Authorization header and arbitrary Basic credentials get 101.
    for (const std::string& authorization : {std::string(), basicAuthorization("x", "y")}) {
        RawClient client(relay.port());
        client.open(device.port(), authorization);
        EXPECT_EQ(client.status(), 101);
    }
}

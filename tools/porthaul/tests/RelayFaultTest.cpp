/*
 * Checks the relay's fault modes, which RelayOptions selects by the names parseFault accepts. Each
 * test puts a LoopbackServer echo device behind a Relay built by relayOptions with one fault. A
 * RawClient then opens a tunnel and reads the raw answer and frames. This shows a wrong handshake
 * answer, an odd first frame after the upgrade, device bytes arriving with the 101, a half frame
 * that stalls only the first tunnel, and pings that get no pong while data still flows.
 */
#include "RelayTestSupport.h"

#include <gtest/gtest.h>

using namespace PorthaulTool;
using namespace PorthaulTool::Testing;
using Tovra::Net::WebSocket;
using Tovra::Net::Testing::LoopbackServer;

TEST(RelayFaultTest, ParsesEveryNameAndRefusesOthers)
{
    // Each accepted name, with the fault and status parseFault must produce. Only "status:418"
    // changes the status from 500.
    const struct {
        const char* text;
        RelayFault fault;
        int status;
    } good[] = {
        {"no-subprotocol", RelayFault::NO_SUBPROTOCOL, 500}, {"subprotocol-case", RelayFault::SUBPROTOCOL_CASE, 500},
        {"status:418", RelayFault::STATUS, 418},             {"big-frame", RelayFault::BIG_FRAME, 500},
        {"ping", RelayFault::PING, 500},                     {"no-pong", RelayFault::NO_PONG, 500},
        {"stall-mid-frame", RelayFault::STALL_MID_FRAME, 500}, {"close-first", RelayFault::CLOSE_FIRST, 500},
        {"empty-frame", RelayFault::EMPTY_FRAME, 500},       {"data-with-101", RelayFault::DATA_WITH_101, 500},
    };
    for (const auto& c : good) {
        RelayFault fault = RelayFault::NONE;
        // The status starts at 500, so any name other than a status one must leave it untouched.
        int status = 500;
        parseFault(c.text, fault, status);
        EXPECT_EQ(fault, c.fault) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    // Refused forms: an empty name, "none", wrong letter case, a status with no digits or with
    // letters, two- and four-digit statuses, and a trailing space.
    for (const char* bad : {"", "none", "Ping", "status:", "status:abc", "status:99", "status:1000", "ping "}) {
        RelayFault fault = RelayFault::NONE;
        int status = 500;
        EXPECT_THROW(parseFault(bad, fault, status), Tovra::InvalidArgumentException) << bad;
    }
}

TEST(RelayFaultTest, AnswersOfTheHandshakeFaults)
{
    const struct {
        RelayFault fault;
        int status;
        std::string protocol;
    } cases[] = {
        {RelayFault::NO_SUBPROTOCOL, 101, ""},
        {RelayFault::SUBPROTOCOL_CASE, 101, "COM.OSTRID.PORTHAUL.CLIENT/1.0"},
        {RelayFault::STATUS, 503, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        // The device expects one connection only when the answer is 101. A STATUS answer must come
        // without the relay ever connecting to the device.
        LoopbackServer device(echo, c.status == 101 ? 1 : 0);
        RelayOptions options = relayOptions(device.port(), c.fault);
        // Only the STATUS case uses faultStatus, which is why it expects 503.
        options.faultStatus = 503;
        Relay relay(options);
        RawClient client(relay.port());
        client.open(device.port());
        EXPECT_EQ(client.status(), c.status);
        // SUBPROTOCOL_CASE answers with the protocol name in upper case, while NO_SUBPROTOCOL
        // leaves the header out entirely.
        EXPECT_EQ(client.header("Sec-WebSocket-Protocol"), c.protocol);
    }
}

TEST(RelayFaultTest, FirstFrameAfterTheUpgrade)
{
    const struct {
        RelayFault fault;
        int flags;
        std::string payload;
    } cases[] = {
        {RelayFault::BIG_FRAME, WebSocket::FRAME_BINARY, std::string(4096, 'B')},
        {RelayFault::PING, WebSocket::FRAME_PING, "relay"},
        {RelayFault::EMPTY_FRAME, WebSocket::FRAME_BINARY, ""},
        {RelayFault::CLOSE_FIRST, WebSocket::FRAME_CLOSE, std::string("\x03\xe8", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        LoopbackServer device(echo);
        Relay relay(relayOptions(device.port(), c.fault));
        RawClient client(relay.port());
        client.open(device.port());
        ASSERT_EQ(client.status(), 101);
        const auto frame = client.readFrame();
        EXPECT_EQ(frame.flags, c.flags);
        EXPECT_EQ(frame.payload, c.payload);
        // Only after a close frame does the relay stop relaying.
        client.sendFrame(WebSocket::FRAME_BINARY, "after");
        // After CLOSE_FIRST no echo of "after" is awaited; the other faults must keep relaying.
        if (c.fault != RelayFault::CLOSE_FIRST) {
            EXPECT_EQ(client.readFrame().payload, "after");
        }
    }
}

TEST(RelayFaultTest, DataWith101ArrivesInTheSameReadAsTheAnswer)
{
    // The device sends a 16-byte greeting as soon as it connects. DATA_WITH_101 makes those bytes
    // follow the 101 answer in the same read, so RawClient must still find the frame after the
    // head.
    LoopbackServer device([](Tovra::Net::StreamSocket& socket) {
        socket.sendBytes("SSH-2.0-device\r\n", 16);
        echo(socket);
    });
    Relay relay(relayOptions(device.port(), RelayFault::DATA_WITH_101));
    RawClient client(relay.port());
    client.open(device.port());
    ASSERT_EQ(client.status(), 101);
    const auto greeting = client.readFrame();
    EXPECT_EQ(greeting.payload, "SSH-2.0-device\r\n");
    client.sendFrame(WebSocket::FRAME_BINARY, "relays on");
    EXPECT_EQ(client.readFrame().payload, "relays on");
}

TEST(RelayFaultTest, StallMidFrameHitsTheFirstTunnelOnly)
{
    // Two connections: the one stalled by the fault, and a second that must work normally.
    LoopbackServer device(echo, 2);
    Relay relay(relayOptions(device.port(), RelayFault::STALL_MID_FRAME));
    RawClient first(relay.port());
    first.open(device.port());
    ASSERT_EQ(first.status(), 101);
    // 0x82 is a final binary frame, and 0x7e says a 16-bit length follows; 0x0800 makes that
    // length 2048. Only 1024 payload bytes then arrive, so the frame stops halfway.
    EXPECT_EQ(first.readExactly(4), std::string("\x82\x7e\x08\x00", 4));
    EXPECT_EQ(first.readExactly(1024), std::string(1024, 'S'));
    // A 200000 µs poll, or 0.2 s, in which nothing more may arrive on the first tunnel.
    EXPECT_FALSE(first.socket().poll(Tovra::Timespan(200000), Tovra::Net::Socket::SELECT_READ))
        << "nothing follows the half frame";

    RawClient second(relay.port());
    second.open(device.port());
    ASSERT_EQ(second.status(), 101);
    second.sendFrame(WebSocket::FRAME_BINARY, "second");
    EXPECT_EQ(second.readFrame().payload, "second");
}

TEST(RelayFaultTest, NoPongLeavesPingsUnansweredButRelays)
{
    LoopbackServer device(echo);
    Relay relay(relayOptions(device.port(), RelayFault::NO_PONG));
    RawClient client(relay.port());
    client.open(device.port());
    ASSERT_EQ(client.status(), 101);
    client.sendFrame(WebSocket::FRAME_PING, "ping");
    // The data follows the ping at once. Under NO_PONG the first frame back is that data, not a
    // pong.
    client.sendFrame(WebSocket::FRAME_BINARY, "data");
    EXPECT_EQ(client.readFrame().payload, "data") << "no pong comes first";
    const RelayStats stats = relay.stats();
    EXPECT_EQ(stats.pingsReceived, 1);
    // The ping was counted, but no pong went out.
    EXPECT_EQ(stats.pongsSent, 0);
}

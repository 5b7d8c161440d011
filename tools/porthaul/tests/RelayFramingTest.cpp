// The relay's side of the frames after the upgrade: fragmented messages, close statuses and
// control frames a client may not send, ends in both directions, and clients that stop reading.
#include "RelayTestSupport.h"

#include "Tovra/ServerSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace PorthaulTool;
using namespace PorthaulTool::Testing;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::waitUntil;

namespace {

// A device whose script runs once per connection.
std::unique_ptr<LoopbackServer> deviceWith(LoopbackServer::Script script, int connections = 1)
{
    return std::make_unique<LoopbackServer>(std::move(script), connections);
}

} // namespace

TEST(RelayFramingTest, AFragmentedMessageReachesTheDeviceWhole)
{
    std::string received;
    auto device = deviceWith([&](StreamSocket& s) { received = Tovra::Net::Testing::readToEnd(s); });
    Relay relay(relayOptions(device->port()));
    RawClient client(relay.port());
    client.open(device->port());
    ASSERT_EQ(client.status(), 101);
    client.sendFrame(0x02, "one,");       // binary, not final
    client.sendFrame(0x89, "ping");       // a control frame may come between fragments
    client.sendFrame(0x00, "two,");       // continuation
    client.sendFrame(0x80, "three");      // final continuation
    client.sendFrame(0x81, "text");       // a text message carries nothing for the device
    client.sendFrame(0x82, "!");
    EXPECT_EQ(client.readFrame().payload, "ping");
    client.sendFrame(0x88, std::string("\x03\xe8", 2));
    device->stop();
    EXPECT_EQ(received, "one,two,three!");
}

TEST(RelayFramingTest, WhatAClientMayNotSendIsAnsweredWithProtocolError)
{
    struct Case {
        const char* name;
        int flags;
        std::string payload;
    } cases[] = {
        {"close code 0", 0x88, std::string("\0\0", 2)},
        {"close code 1005", 0x88, std::string("\x03\xed", 2)},
        {"close code 1006", 0x88, std::string("\x03\xee", 2)},
        {"close with one byte", 0x88, std::string("\x03", 1)},
        {"ping over 125 bytes", 0x89, std::string(126, 'p')},
        {"continuation without a message", 0x80, "orphan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = deviceWith([](StreamSocket& s) { echo(s); });
        Relay relay(relayOptions(device->port()));
        RawClient client(relay.port());
        client.open(device->port());
        ASSERT_EQ(client.status(), 101);
        client.sendFrame(c.flags, c.payload);
        const auto frame = client.readFrame();
        EXPECT_EQ(frame.flags, 0x88);
        EXPECT_EQ(closeCode(frame.payload), 1002);
        EXPECT_TRUE(client.endsWithoutMoreBytes());
        EXPECT_TRUE(waitUntil([&] { return relay.stats().active == 0; }));
    }
}

TEST(RelayFramingTest, AClientsCloseStillGetsTheDevicesAnswer)
{
    // The device answers only once its input has ended, as a request-response service does
    // after a half-close.
    for (std::size_t size : {std::size_t(27), std::size_t(100000), std::size_t(4u << 20)}) {
        SCOPED_TRACE(size);
        auto device = deviceWith([size](StreamSocket& s) {
            Tovra::Net::Testing::readToEnd(s);
            const std::string answer(size, 'a');
            for (std::size_t sent = 0; sent < answer.size();)
                sent += std::size_t(s.sendBytes(answer.data() + sent, int(answer.size() - sent)));
        });
        Relay relay(relayOptions(device->port()));
        RawClient client(relay.port());
        client.open(device->port());
        ASSERT_EQ(client.status(), 101) << client.head;
        client.sendFrame(0x82, "request");
        client.sendFrame(0x88, std::string("\x03\xe8", 2));
        std::size_t got = 0;
        int closeStatus = -1;
        try {
            for (;;) {
                const auto frame = client.readFrame();
                if ((frame.flags & 0x0f) == 0x08) {
                    closeStatus = closeCode(frame.payload);
                    break;
                }
                got += frame.payload.size();
            }
        } catch (const std::exception& exc) {
            const RelayStats stats = relay.stats();
            ADD_FAILURE() << exc.what() << " after " << got << " bytes; relay: upgraded " << stats.upgraded
                          << ", active " << stats.active << ", close codes " << stats.closeCodes.size()
                          << "; device: " << device->failure();
        }
        EXPECT_EQ(got, size);
        EXPECT_EQ(closeStatus, 1000);
        device->stop();
    }
}

TEST(RelayFramingTest, SixteenClientsThatStopReadingDoNotHoldUpAnother)
{
    // Each of the first sixteen devices sends without end to a client that never reads; the
    // relay serves all tunnels with sixteen workers.
    constexpr int stalled = 16;
    std::atomic<bool> done{false};
    std::atomic<int> index{0};
    std::atomic<long long> sentTotal{0};
    auto device = deviceWith(
        [&](StreamSocket& s) {
            if (index++ == stalled) {
                echo(s);
                return;
            }
            s.setSendTimeout(Tovra::Timespan(0, 200000));
            const std::string chunk(65536, 'f');
            while (!done) {
                try {
                    sentTotal += s.sendBytes(chunk.data(), int(chunk.size()));
                } catch (const Tovra::TimeoutException&) {
                    // The tunnel pushes back; try again until the test ends.
                } catch (const Tovra::Exception&) {
                    return;
                }
            }
        },
        stalled + 1);
    Relay relay(relayOptions(device->port()));
    // However the test ends, the devices stop sending before anything waits for them.
    struct Done {
        std::atomic<bool>& done;
        ~Done() { done = true; }
    } doneAtExit{done};
    std::vector<std::unique_ptr<RawClient>> quiet;
    for (int i = 0; i < stalled; ++i) {
        quiet.push_back(std::make_unique<RawClient>(relay.port()));
        quiet.back()->socket().setReceiveBufferSize(4096);
        quiet.back()->open(device->port());
        ASSERT_EQ(quiet.back()->status(), 101);
        // The device numbers its connections as their scripts start: one at a time.
        ASSERT_TRUE(waitUntil([&] { return index.load() == i + 1; }));
    }
    // Enough has gone out that every one of them is stuck behind its client.
    ASSERT_TRUE(waitUntil([&] { return sentTotal.load() >= stalled * (1LL << 20); }, std::chrono::seconds(30)));
    Tovra::Net::HTTPResponse response;
    std::optional<Tovra::Net::WebSocket> opened;
    try {
        opened.emplace(openTunnel(relay.port(), device->port(), basicAuthorization(USER, PASSWORD), response));
    } catch (const Tovra::Exception& exc) {
        FAIL() << exc.displayText() << " (status " << int(response.getStatus()) << ")";
    }
    Tovra::Net::WebSocket& webSocket = *opened;
    webSocket.setReceiveTimeout(Tovra::Timespan(3, 0));
    for (int round = 0; round < 20; ++round) {
        const std::string text = "round " + std::to_string(round);
        webSocket.sendFrame(text.data(), int(text.size()));
        char buffer[64];
        int flags = 0;
        const int n = webSocket.receiveFrame(buffer, int(sizeof buffer), flags);
        ASSERT_EQ(std::string(buffer, std::size_t(std::max(n, 0))), text);
    }
    done = true;
    webSocket.shutdown(1000);
    relay.stop();
    device->stop(std::chrono::milliseconds(0));
}

// The whole tunnel (local client, forwarder, relay, device) where one side stops reading or
// ends only its sending half: the answer still arrives whole, and other tunnels keep moving.
#include "TunnelTestSupport.h"

#include "LoopbackServer.h"
#include "PorthaulTool/Relay.h"
#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/Porthaul/LocalPortForwarder.h"
#include "WebSocketTestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace Tovra;
using namespace Tovra::Porthaul;
using PorthaulTool::Relay;
using PorthaulTool::RelayOptions;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::waitUntil;

namespace {

const bool httpRegistered = (Net::HTTPSessionInstantiator::registerInstantiator(), true);

// A relay and a forwarder in front of a device that runs script for each connection.
struct Tunnel {
    Tunnel(LoopbackServer::Script script, int connections)
        : device(std::make_unique<LoopbackServer>(std::move(script), connections))
    {
        RelayOptions options;
        options.noAuth = true;
        options.allowedPorts = {device->port()};
        relay = std::make_unique<Relay>(options);
        forwarder = std::make_unique<LocalPortForwarder>(
            Net::SocketAddress("127.0.0.1", 0), device->port(),
            URI("http://127.0.0.1:" + std::to_string(relay->port()) + "/"), Net::TCPServerParams::Ptr(),
            std::make_shared<DefaultWebSocketFactory>("", "", Timespan(10, 0)));
    }
    ~Tunnel()
    {
        forwarder.reset();
        relay.reset();
        device->stop(std::chrono::milliseconds(0));
    }

    StreamSocket connect(const Timespan& receiveTimeout = Timespan(10, 0)) const
    {
        StreamSocket socket;
        socket.connect(Net::SocketAddress("127.0.0.1", forwarder->localPort()), Timespan(10, 0));
        socket.setReceiveTimeout(receiveTimeout);
        return socket;
    }

    std::unique_ptr<LoopbackServer> device;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<LocalPortForwarder> forwarder;
};

void sendAll(StreamSocket& socket, const std::string& data)
{
    for (std::size_t sent = 0; sent < data.size();)
        sent += std::size_t(socket.sendBytes(data.data() + sent, int(data.size() - sent)));
}

} // namespace

TEST(TunnelFlowTest, AClientThatClosesItsSendingSideGetsTheWholeAnswer)
{
    for (std::size_t size : {std::size_t(27), std::size_t(100000), std::size_t(4u << 20)}) {
        SCOPED_TRACE(size);
        std::string request;
        Tunnel tunnel(
            [&](StreamSocket& s) {
                // Answers only after the request has ended, as a request-response service does.
                request = Net::Testing::readToEnd(s);
                std::string answer(size, '\0');
                PorthaulTool::Testing::ByteSource(size).fill(answer.data(), answer.size());
                sendAll(s, answer);
            },
            1);
        StreamSocket socket = tunnel.connect();
        sendAll(socket, "GET everything");
        socket.shutdownSend();
        const std::string answer = Net::Testing::readToEnd(socket);
        std::string expected(size, '\0');
        PorthaulTool::Testing::ByteSource(size).fill(expected.data(), expected.size());
        EXPECT_EQ(answer.size(), size);
        EXPECT_TRUE(answer == expected);
        EXPECT_EQ(request, "GET everything");
        EXPECT_TRUE(waitUntil([&] { return tunnel.forwarder->dispatcher()->socketCount() == 0; }));
    }
}

TEST(TunnelFlowTest, SixteenClientsThatStopReadingDoNotHoldUpAnother)
{
    // The first sixteen devices send without end to local clients that never read; the
    // forwarder serves all tunnels with sixteen workers, and so does the relay.
    constexpr int stalled = 16;
    std::atomic<bool> done{false};
    std::atomic<int> index{0};
    std::atomic<long long> sentTotal{0};
    Tunnel tunnel(
        [&](StreamSocket& s) {
            if (index++ == stalled) {
                char buffer[4096];
                for (int n; (n = s.receiveBytes(buffer, int(sizeof buffer))) > 0;) sendAll(s, std::string(buffer, std::size_t(n)));
                return;
            }
            s.setSendTimeout(Timespan(0, 200000));
            const std::string chunk(65536, 'f');
            while (!done) {
                try {
                    sentTotal += s.sendBytes(chunk.data(), int(chunk.size()));
                } catch (const TimeoutException&) {
                    // The tunnel pushes back; try again until the test ends.
                } catch (const Exception&) {
                    return;
                }
            }
        },
        stalled + 1);
    struct Done {
        std::atomic<bool>& done;
        ~Done() { done = true; }
    } doneAtExit{done};
    std::vector<StreamSocket> quiet;
    for (int i = 0; i < stalled; ++i) {
        // A small receive buffer, set before connecting, fills after a few kilobytes.
        AutoPtr<Net::StreamSocketImpl> pImpl(new Net::StreamSocketImpl(Net::IPAddress::IPv4));
        StreamSocket socket(pImpl.get());
        socket.setReceiveBufferSize(4096);
        socket.connect(Net::SocketAddress("127.0.0.1", tunnel.forwarder->localPort()), Timespan(10, 0));
        quiet.push_back(socket);
        ASSERT_TRUE(waitUntil([&] { return index.load() == i + 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return sentTotal.load() >= stalled * (1LL << 20); }, std::chrono::seconds(30)));
    StreamSocket socket = tunnel.connect(Timespan(3, 0));
    for (int round = 0; round < 20; ++round) {
        const std::string text = "round " + std::to_string(round);
        sendAll(socket, text);
        ASSERT_EQ(Net::Testing::readExactly(socket, text.size()), text);
    }
}

// The relay serving wss: tunnels through TLS, clients that never finish their TLS handshake, the
// start with a key that cannot be used, and the stall under the TLS engine. POSIX only: the
// certificates are made with OpenSSL's calls, and the relay serves wss on Linux only.
#ifndef _WIN32

#include "CliChildProcess.h"
#include "RelayTestSupport.h"
#include "TestCertificates.h"
#include "Tovra/Context.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/InvalidCertificateHandler.h"
#include "Tovra/NetException.h"
#include "Tovra/SSLManager.h"
#include "Tovra/SecureStreamSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <vector>

using namespace PorthaulTool;
using namespace PorthaulTool::Testing;
using Tovra::Net::Context;
using Tovra::Net::StreamSocket;
using Tovra::Net::WebSocket;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::TestCertificates;
using Tovra::Net::Testing::waitUntil;

namespace {

const std::string END_OF_HEAD = "\r\n\r\n";

class RelayTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _pClientContext = new Context(Context::TLS_CLIENT_USE, "", Context::VERIFY_RELAXED, 0);
        _pClientContext->addTrustedCertificates(certificates.caFile());
        // A certificate problem fails the connection instead of passing unnoticed.
        Tovra::Net::SSLManager::instance().initializeClient(
            nullptr, std::make_unique<Tovra::Net::RejectCertificateHandler>(false), _pClientContext);
    }
    void TearDown() override { Tovra::Net::SSLManager::instance().shutdown(); }

    RelayOptions wssOptions(std::uint16_t devicePort, RelayFault fault = RelayFault::NONE) const
    {
        RelayOptions options = relayOptions(devicePort, fault);
        options.tlsCertificateFile = certificates.certificateFile();
        options.tlsPrivateKeyFile = certificates.keyFile();
        return options;
    }

    // Opens a tunnel the way the forwarder does over https, checking the relay's certificate.
    WebSocket openWssTunnel(std::uint16_t relayPort, std::uint16_t devicePort)
    {
        Tovra::Net::HTTPSClientSession session("127.0.0.1", relayPort, _pClientContext);
        session.setTimeout(Tovra::Timespan(10, 0));
        Tovra::Net::HTTPRequest request(Tovra::Net::HTTPRequest::HTTP_POST, "/tunnel", Tovra::Net::HTTPRequest::HTTP_1_1);
        request.set("Sec-WebSocket-Protocol", PROTOCOL);
        request.set("X-Porthaul-RemotePort", std::to_string(devicePort));
        request.set("Authorization", basicAuthorization(USER, PASSWORD));
        Tovra::Net::HTTPResponse response;
        WebSocket webSocket(session, request, response);
        webSocket.setReceiveTimeout(Tovra::Timespan(10, 0));
        return webSocket;
    }

    // A TLS connection of our own to the relay, its handshake done and its certificate checked.
    Tovra::Net::SecureStreamSocket connectTls(std::uint16_t relayPort)
    {
        Tovra::Net::SecureStreamSocket socket(_pClientContext);
        socket.connect(Tovra::Net::SocketAddress("127.0.0.1", relayPort), Tovra::Timespan(10, 0));
        socket.setReceiveTimeout(Tovra::Timespan(10, 0));
        return socket;
    }

    TestCertificates certificates;

private:
    Context::Ptr _pClientContext;
};

// Payload bytes of one frame, read whole.
std::string receivePayload(WebSocket& webSocket)
{
    std::vector<char> buffer(64 * 1024);
    int flags = 0;
    const int n = webSocket.receiveFrame(buffer.data(), int(buffer.size()), flags);
    if (n <= 0 || (flags & WebSocket::FRAME_OP_BITMASK) != WebSocket::FRAME_OP_BINARY) return std::string();
    return std::string(buffer.data(), std::size_t(n));
}

std::string receiveExactly(WebSocket& webSocket, std::size_t size)
{
    std::string data;
    while (data.size() < size) {
        const std::string payload = receivePayload(webSocket);
        if (payload.empty()) break;
        data += payload;
    }
    return data;
}

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string data(size, '\0');
    for (char& c : data) c = char(generator());
    return data;
}

// True when the relay has closed (or reset) a connection it never answered; the relay sends
// such a client nothing, so a readable socket means its end.
bool closedByRelay(StreamSocket& socket)
{
    return socket.poll(Tovra::Timespan(0), Tovra::Net::Socket::SELECT_READ);
}

TEST_F(RelayTlsTest, WssTunnelCarriesBytesBothWaysIntact)
{
    // The device speaks first, a burst larger than the relay's high-water mark and its frames,
    // then echoes: records and frames are cut at every size on the way.
    const std::string greeting = randomBytes(600 * 1024, 1);
    LoopbackServer device([&](StreamSocket& socket) {
        for (std::size_t sent = 0; sent < greeting.size();)
            sent += std::size_t(socket.sendBytes(greeting.data() + sent, int(greeting.size() - sent)));
        echo(socket);
    });
    Relay relay(wssOptions(device.port()));
    WebSocket webSocket = openWssTunnel(relay.port(), device.port());
    EXPECT_EQ(receiveExactly(webSocket, greeting.size()), greeting);

    // Frames of the forwarder's size and odd sizes, each echoed before the next goes (a TLS
    // connection is never written and read by two threads at once).
    const std::string data = randomBytes(1024 * 1024, 2);
    std::size_t at = 0;
    for (int size : {2048, 1, 5000, 16384, 2047, 40000}) {
        for (int i = 0; i < 8 && at < data.size(); ++i) {
            const std::size_t n = std::min(std::size_t(size), data.size() - at);
            webSocket.sendFrame(data.data() + at, int(n), WebSocket::FRAME_BINARY);
            ASSERT_EQ(receiveExactly(webSocket, n), data.substr(at, n)) << "frame size " << size;
            at += n;
        }
    }
    webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    ASSERT_TRUE(waitUntil([&] { return relay.stats().closeCodes.size() == 1; }));
    EXPECT_EQ(relay.stats().closeCodes[0], WebSocket::WS_NORMAL_CLOSE);
    EXPECT_EQ(relay.stats().upgraded, 1);
    device.stop();
}

TEST_F(RelayTlsTest, ClientsStuckInTheTlsHandshakeNeitherDelayOthersNorOutliveTheDeadline)
{
    LoopbackServer device(echo);
    RelayOptions options = wssOptions(device.port());
    options.handshakeTimeout = Tovra::Timespan(4, 0);
    Relay relay(options);
    const Tovra::Net::SocketAddress address("127.0.0.1", relay.port());

    // More than the relay has threads: silent ones, and ones that stop inside their ClientHello
    // (the record announces 512 bytes; a few come).
    const std::string halfHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    std::vector<StreamSocket> stuck;
    for (int i = 0; i < 40; ++i) {
        stuck.emplace_back(address);
        if (i % 2) stuck.back().sendBytes(halfHello.data(), int(halfHello.size()));
    }

    WebSocket webSocket = openWssTunnel(relay.port(), device.port());
    webSocket.sendFrame("ping?", 5, WebSocket::FRAME_BINARY);
    EXPECT_EQ(receiveExactly(webSocket, 5), "ping?");
    int closedEarly = 0;
    for (StreamSocket& socket : stuck) closedEarly += closedByRelay(socket) ? 1 : 0;
    EXPECT_EQ(closedEarly, 0) << "the good client was served only after the stuck ones were dropped";

    EXPECT_TRUE(waitUntil(
        [&] {
            for (StreamSocket& socket : stuck)
                if (!closedByRelay(socket)) return false;
            return true;
        },
        std::chrono::seconds(15)))
        << "connections stuck in the TLS handshake are closed at the deadline";
    // The good tunnel outlives them.
    webSocket.sendFrame("still", 5, WebSocket::FRAME_BINARY);
    EXPECT_EQ(receiveExactly(webSocket, 5), "still");
    webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    device.stop();
}

TEST_F(RelayTlsTest, TlsStallLeavesTheClientEngineWithHalfARecordAndTheConnectionOpen)
{
    LoopbackServer device(echo);
    Relay relay(wssOptions(device.port(), RelayFault::TLS_STALL));
    Tovra::Net::SecureStreamSocket socket = connectTls(relay.port());
    const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Protocol: " + PROTOCOL +
                                "\r\nX-Porthaul-RemotePort: " + std::to_string(device.port()) +
                                "\r\nAuthorization: " + basicAuthorization(USER, PASSWORD) +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    socket.sendBytes(request.data(), int(request.size()));
    std::string answer;
    char buffer[4096];
    while (answer.find(END_OF_HEAD) == std::string::npos) {
        const int n = socket.receiveBytes(buffer, sizeof buffer);
        ASSERT_GT(n, 0) << answer;
        answer.append(buffer, std::size_t(n));
    }
    ASSERT_EQ(answer.compare(0, 12, "HTTP/1.1 101"), 0) << answer;
    EXPECT_EQ(answer.size(), answer.find(END_OF_HEAD) + END_OF_HEAD.size()) << "nothing after the 101";

    // Nothing decrypts: the engine waits for the rest of a record that never comes.
    socket.setReceiveTimeout(Tovra::Timespan(1, 0));
    EXPECT_THROW(socket.receiveBytes(buffer, sizeof buffer), Tovra::TimeoutException);
    // And the connection underneath is neither closed nor fed.
    StreamSocket tcp(static_cast<Tovra::Net::SocketImpl*>(socket.impl()->streamSocketImpl()));
    EXPECT_FALSE(tcp.poll(Tovra::Timespan(0, 300000), Tovra::Net::Socket::SELECT_READ));
    EXPECT_EQ(relay.stats().upgraded, 1);

    const auto started = std::chrono::steady_clock::now();
    relay.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "stop waits for the stalled tunnel";
    device.stop(std::chrono::milliseconds(0));
}

std::vector<std::string> relayCommand(std::initializer_list<std::string> args, const std::string& ports = "22")
{
    std::vector<std::string> all{PORTHAUL_EXE, "relay", "--no-auth", "--allow-ports", ports};
    all.insert(all.end(), args);
    return all;
}

TEST_F(RelayTlsTest, AnUnusableCertificateOrKeyFailsTheStartWithItsReason)
{
    const std::string garbage = certificates.path("garbage.pem");
    std::ofstream(garbage) << "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
    const std::string missing = certificates.path("missing.pem");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {relayCommand({"--tls-cert", certificates.certificateFile(), "--tls-key", garbage}),
         "porthaul: cannot serve wss: Cannot load private key: " + garbage},
        // The CA's key is not the leaf's.
        {relayCommand({"--tls-cert", certificates.caFile(), "--tls-key", certificates.keyFile()}),
         "porthaul: cannot serve wss: Cannot load private key: " + certificates.keyFile()},
        {relayCommand({"--tls-cert", missing, "--tls-key", certificates.keyFile()}),
         "porthaul: cannot serve wss: Cannot load certificate: " + missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ChildProcess child(c.args);
        EXPECT_EQ(child.wait(), 1);
        EXPECT_EQ(child.output(), "") << "nothing listens";
        const std::string errors = child.errors();
        EXPECT_EQ(errors.compare(0, c.error.size(), c.error), 0) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "exactly one line: " << errors;
    }
}

TEST_F(RelayTlsTest, ForwardCarriesBytesThroughTheRelayOverWss)
{
    LoopbackServer device(echo);
    ChildProcess relay(relayCommand({"--tls-cert", certificates.certificateFile(), "--tls-key", certificates.keyFile()},
                                    std::to_string(device.port())));
    const std::string line = relay.readLine();
    ASSERT_EQ(line.compare(0, 13, "listening on "), 0) << relay.errors();
    const std::string relayPort = line.substr(line.rfind(':') + 1);
    ChildProcess forward({PORTHAUL_EXE, "forward", "--url", "https://127.0.0.1:" + relayPort + "/", "--remote-port",
                          std::to_string(device.port()), "--ca-file", certificates.caFile()});
    const std::string forwardLine = forward.readLine();
    ASSERT_EQ(forwardLine.compare(0, 13, "listening on "), 0) << forward.errors();

    StreamSocket client(Tovra::Net::SocketAddress("127.0.0.1", std::uint16_t(std::stoi(forwardLine.substr(forwardLine.rfind(':') + 1)))));
    client.setReceiveTimeout(Tovra::Timespan(10, 0));
    const std::string data = randomBytes(300 * 1024, 3);
    std::string back;
    char buffer[8192];
    for (std::size_t sent = 0; sent < data.size();) {
        sent += std::size_t(client.sendBytes(data.data() + sent, int(std::min<std::size_t>(data.size() - sent, 16384))));
        while (back.size() + 16384 < sent) {
            const int n = client.receiveBytes(buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            back.append(buffer, std::size_t(n));
        }
    }
    while (back.size() < data.size()) {
        const int n = client.receiveBytes(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        back.append(buffer, std::size_t(n));
    }
    EXPECT_EQ(back, data);
    client.close();
    forward.requestStop();
    relay.requestStop();
    EXPECT_EQ(forward.wait(), 0) << forward.errors();
    EXPECT_EQ(relay.wait(), 0) << relay.errors();
    device.stop();
}


// Tunnels after the first resume its TLS session from a ticket (the relay keeps nothing per
// client for it), and the relay reports how many did when asked with SIGUSR1.
TEST_F(RelayTlsTest, LaterTunnelsResumeTheTlsSessionAndTheRelayReportsIt)
{
    LoopbackServer device(echo, 3);
    ChildProcess relay(relayCommand({"--tls-cert", certificates.certificateFile(), "--tls-key", certificates.keyFile()},
                                    std::to_string(device.port())));
    const std::string line = relay.readLine();
    ASSERT_EQ(line.compare(0, 13, "listening on "), 0) << relay.errors();
    const auto relayPort = std::uint16_t(std::stoi(line.substr(line.rfind(':') + 1)));
    auto tunnel = [&] {
        WebSocket webSocket = openWssTunnel(relayPort, device.port());
        webSocket.sendFrame("x", 1, WebSocket::FRAME_BINARY);
        EXPECT_EQ(receivePayload(webSocket), "x");
        webSocket.shutdown(WebSocket::WS_NORMAL_CLOSE);
    };
    auto report = [&] {
        ::kill(pid_t(relay.id()), SIGUSR1);
        return relay.readLine();
    };
    EXPECT_EQ(report(), "tls handshakes 0 resumed 0");
    tunnel();
    tunnel();
    EXPECT_EQ(report(), "tls handshakes 2 resumed 1");
    tunnel();
    EXPECT_EQ(report(), "tls handshakes 3 resumed 2");
    relay.requestStop();
    EXPECT_EQ(relay.wait(), 0) << relay.errors();
    device.stop();
}

// Without the CA the relay's certificate is unknown: the tunnel does not open and the log names
// the server and the reason; --insecure lets the same connection through.
TEST_F(RelayTlsTest, ForwardRefusesAnUnknownCertificateUnlessInsecure)
{
    LoopbackServer device(echo);
    ChildProcess relay(relayCommand({"--tls-cert", certificates.certificateFile(), "--tls-key", certificates.keyFile()},
                                    std::to_string(device.port())));
    const std::string line = relay.readLine();
    ASSERT_EQ(line.compare(0, 13, "listening on "), 0) << relay.errors();
    const std::string url = "https://127.0.0.1:" + line.substr(line.rfind(':') + 1) + "/";
    for (const bool insecure : {false, true}) {
        SCOPED_TRACE(insecure ? "--insecure" : "no CA");
        std::vector<std::string> argv = {PORTHAUL_EXE, "forward", "--url", url, "--remote-port",
                                         std::to_string(device.port())};
        if (insecure) argv.push_back("--insecure");
        ChildProcess forward(argv);
        const std::string forwardLine = forward.readLine();
        ASSERT_EQ(forwardLine.compare(0, 13, "listening on "), 0) << forward.errors();
        StreamSocket client(Tovra::Net::SocketAddress(
            "127.0.0.1", std::uint16_t(std::stoi(forwardLine.substr(forwardLine.rfind(':') + 1)))));
        client.setReceiveTimeout(Tovra::Timespan(10, 0));
        client.sendBytes("ping", 4);
        char buffer[4];
        int got = 0;
        try {
            while (got < 4) {
                const int n = client.receiveBytes(buffer + got, 4 - got);
                if (n <= 0) break;
                got += n;
            }
        } catch (const Tovra::Net::ConnectionResetException&) {
        }
        EXPECT_EQ(got, insecure ? 4 : 0);
        client.close();
        forward.requestStop();
        EXPECT_EQ(forward.wait(), 0);
        const std::string log = forward.errors();
        if (insecure) {
            EXPECT_EQ(log.find("rejected"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("TLS with 127.0.0.1 failed"), std::string::npos) << log;
            EXPECT_NE(log.find("CA not trusted"), std::string::npos) << log;
            EXPECT_NE(log.find("Certificate problem: Certificate Authority not trusted"), std::string::npos) << log;
        }
    }
    relay.requestStop();
    EXPECT_EQ(relay.wait(), 0) << relay.errors();
    device.stop();
}

} // namespace

#endif

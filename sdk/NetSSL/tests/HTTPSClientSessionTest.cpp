/*
 * Tests HTTPSClientSession against local TLS peers whose behaviour is chosen by a named mode. It
 * checks that the certificate is checked against the host, that a session needs a default or
 * explicit context, and how read reports each end of the connection. It also runs a 64 MiB
 * WebSocket echo on one thread with a non-blocking socket. ExposedSession lifts reconnect, read
 * and write out of their protected scope so these tests can drive the connection directly.
 */
#include "TlsClientTest.h"

#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/NetException.h"
#include "Tovra/WebSocket.h"

#include <chrono>
#include <cstdint>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

// The session's connection-level operations, which the HTTP streams use, reachable from a test.
class ExposedSession : public HTTPSClientSession {
public:
    using HTTPSClientSession::HTTPSClientSession;
    using HTTPClientSession::reconnect;
    using HTTPSClientSession::read;
    using HTTPSClientSession::write;
};

class HTTPSClientSessionTest : public TlsClientTest {};

TEST_F(HTTPSClientSessionTest, ChecksTheCertificateAgainstItsHost)
{
    install(Handler::Reject);
    struct Case {
        const char* mode;
        const char* host;
        const char* expectedClass;
    };
    // An empty expected class means no exception at all. "ipaddr" must pass although the host is a
    // literal IP address. "wronghost" fails the name check, while "untrusted" fails the chain
    // check.
    for (const Case& c : {Case{"good", "127.0.0.1", ""}, Case{"wronghost", "127.0.0.1", "InvalidCertificateException"},
                          Case{"ipaddr", "127.0.0.1", ""}, Case{"untrusted", "127.0.0.1", "CertificateValidationException"}}) {
        SCOPED_TRACE(c.mode);
        ExposedSession session(c.host, peers().port(c.mode));
        session.setTimeout(IO_TIMEOUT);
        // reconnect opens the connection and runs the handshake inside outcomeOf, so any
        // certificate failure is caught there.
        const Outcome outcome = outcomeOf([&] { session.reconnect(); });
        EXPECT_EQ(outcome.className, c.expectedClass) << outcome.message;
    }
}

TEST_F(HTTPSClientSessionTest, NeedsAnInstalledContextOrItsOwn)
{
    // With the manager shut down there is no default client context. A session built without its
    // own context must therefore throw SSLException as soon as it is constructed.
    SSLManager::instance().shutdown();
    EXPECT_EQ(outcomeOf([] { HTTPSClientSession session("127.0.0.1", 443); }).className, "SSLException");
    install(Handler::Reject, nullptr);
    // Passing clientContext() explicitly lets the session connect cleanly.
    ExposedSession session("127.0.0.1", peers().port("good"), clientContext());
    session.setTimeout(IO_TIMEOUT);
    EXPECT_EQ(outcomeOf([&] { session.reconnect(); }).className, "");
}

TEST_F(HTTPSClientSessionTest, ReadEndsAtEitherEndOfTheConnectionButNotAtADamagedRecord)
{
    install(Handler::Reject);
    struct Case {
        const char* command;
        const char* expectedClass;
    };
    // The peer acts on the command line. Both CLOSE and DROP must read as a plain end of stream
    // (0), while ALTER damages a record and must raise SSLException.
    for (const Case& c : {Case{"CLOSE", ""}, Case{"DROP", ""}, Case{"ALTER", "SSLException"}}) {
        SCOPED_TRACE(c.command);
        ExposedSession session("127.0.0.1", peers().port("good"));
        session.setTimeout(IO_TIMEOUT);
        session.reconnect();
        const std::string line = std::string(c.command) + "\n";
        ASSERT_EQ(session.write(line.data(), std::streamsize(line.size())), int(line.size()));
        char buffer[256];
        int n = -1;
        const Outcome outcome = outcomeOf([&] { n = session.read(buffer, sizeof buffer); });
        EXPECT_EQ(outcome.className, c.expectedClass) << outcome.message;
        // n is checked only when no exception was expected, since it stays -1 when read throws.
        if (*c.expectedClass == '\0') {
            EXPECT_EQ(n, 0);
        }
    }
}

// Byte i of the stream each way; 251 is prime, so no frame or record size lines up with it.
char patternByte(std::int64_t i) { return char(i % 251); }

// Returns the stream offset of the first wrong byte, or -1 when all match. For example, with
// offset 251, data[0] must be char(0).
std::int64_t firstMismatch(const char* data, int length, std::int64_t offset)
{
    for (int i = 0; i < length; ++i)
        if (data[i] != patternByte(offset + i)) return offset + i;
    return -1;
}

TEST_F(HTTPSClientSessionTest, WebSocketCarries64MiBEachWayIntact)
{
    install(Handler::Reject);
    HTTPSClientSession session("127.0.0.1", peers().port("ws"));
    session.setTimeout(IO_TIMEOUT);
    HTTPRequest request(HTTPRequest::HTTP_GET, "/echo", HTTPMessage::HTTP_1_1);
    HTTPResponse response;
    WebSocket ws(session, request, response);
    ASSERT_EQ(response.getStatus(), HTTPResponse::HTTP_SWITCHING_PROTOCOLS);

    // One thread and a non-blocking socket: the echo comes back while we still send, and a TLS
    // connection cannot be read and written by two threads at once.
    ws.setBlocking(false);
    // 64 MiB is 67108864 bytes. That is 256 chunks of 256 KiB, each queued as four 64 KiB frames.
    const std::int64_t total = std::int64_t(64) << 20;
    const int chunkSize = 256 * 1024;
    const int framePayload = 64 * 1024;
    const std::size_t queueLimit = 1 << 20;
    std::vector<char> chunk(chunkSize);
    std::vector<char> frame(framePayload);
    std::int64_t sent = 0;
    std::int64_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (received < total) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "sent " << sent << ", received " << received;
        bool progress = false;
        // A new chunk is queued only while under 1 MiB is pending, so output cannot grow without
        // bound while the echo is unread.
        if (sent < total && ws.queuedBytes() < queueLimit) {
            for (int i = 0; i < chunkSize; ++i) chunk[std::size_t(i)] = patternByte(sent + i);
            ws.queueFrames(chunk.data(), chunkSize, framePayload);
            sent += chunkSize;
            progress = true;
        }
        const std::size_t queued = ws.queuedBytes();
        // Counts as progress only when the flush left fewer bytes queued than before.
        if (queued > 0) progress |= ws.flushQueue() < queued;
        const int arrived = ws.receiveAvailable();
        // Zero means the server closed the connection; a negative value means nothing arrived this
        // round.
        ASSERT_NE(arrived, 0) << "the server ended the connection after " << received << " bytes";
        progress |= arrived > 0;
        int flags = 0;
        int n;
        // Drains every complete frame already buffered. Each frame must be binary and continue the
        // pattern from the count received so far.
        while ((n = ws.receiveBufferedFrame(frame.data(), framePayload, flags)) >= 0) {
            ASSERT_EQ(flags, WebSocket::FRAME_BINARY);
            ASSERT_EQ(firstMismatch(frame.data(), n, received), -1);
            received += n;
            progress = true;
        }
        // Waits up to 100 ms only when nothing moved and no decrypted input is held. Write
        // readiness is asked for only while bytes are still queued, which keeps the loop from
        // spinning.
        if (!progress && !ws.inputBuffered())
            ws.poll(Timespan(0, 100000), Socket::SELECT_READ | (ws.queuedBytes() > 0 ? Socket::SELECT_WRITE : 0));
    }
    EXPECT_EQ(received, total);

    // The closing handshake runs blocking. The server's close frame carries a payload of at most
    // 125 bytes, and its status code must echo the normal close that was sent.
    ws.setBlocking(true);
    ws.setReceiveTimeout(IO_TIMEOUT);
    ws.shutdown(WebSocket::WS_NORMAL_CLOSE);
    int flags = 0;
    char closing[125];
    const int n = ws.receiveFrame(closing, sizeof closing, flags);
    EXPECT_EQ(flags, WebSocket::FRAME_CLOSE);
    EXPECT_EQ(WebSocket::closeCode(closing, n), unsigned(WebSocket::WS_NORMAL_CLOSE));
}

} // namespace

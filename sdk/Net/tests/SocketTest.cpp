/*
 * Exercises StreamSocket, ServerSocket and SocketImpl over loopback: connecting, accepting and
 * echoing, handle sharing between copies, refused and timed-out connects, reset versus orderly
 * close, a large blocking send checked byte by byte, timeouts and non-blocking receives,
 * incompatible assignments, a taken listening port, IPv6, option read-back, and the mapping of
 * native error codes to exception classes. Helpers read exact byte counts, detect Wine, and hold a
 * bound port that nothing listens on.
 */
#include "LoopbackServer.h"
#include "SocketPair.h"

#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
// Winsock spells its error codes with a WSA prefix, so NATIVE(ECONNREFUSED) becomes
// WSAECONNREFUSED here and stays ECONNREFUSED elsewhere.
#define NATIVE(name) WSA##name
#else
#include <cerrno>
#include <sys/socket.h>
#define NATIVE(name) name
#endif

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::SocketPair;

namespace {

// A single receiveBytes may return fewer bytes than asked, so this loops until count bytes arrive;
// on 0 (orderly close) or a negative return it stops and returns only what came, so a short answer
// shows up in the comparison rather than as a hang.
std::string receiveExactly(StreamSocket& s, std::size_t count)
{
    std::string data(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        int n = s.receiveBytes(&data[got], int(count - got));
        if (n <= 0) break;
        got += std::size_t(n);
    }
    data.resize(got);
    return data;
}

bool runningUnderWine()
{
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows' does not, so finding the export tells the
    // two apart.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// A loopback address with nothing listening: the port stays bound (not listening), so no
// other program can start listening on it while the test runs.
struct ClosedPort {
    // Bound but never put into listening, so a connect to it is refused.
    ClosedPort() { holder.bind(SocketAddress("127.0.0.1", 0)); }
    SocketAddress address() const { return holder.address(); }
    ServerSocket holder;
};

} // namespace

TEST(SocketTest, ConnectAcceptSendReceive)
{
    LoopbackServer server([](StreamSocket& s) {
        std::string request = receiveExactly(s, 5);
        s.sendBytes(("echo " + request).data(), int(request.size() + 5));
        s.shutdownSend();
    });
    StreamSocket client;
    client.connect(server.address());
    client.setReceiveTimeout(Timespan(10, 0));
    EXPECT_EQ(client.peerAddress(), server.address());
    EXPECT_EQ(client.address().host(), IPAddress("127.0.0.1"));

    EXPECT_EQ(client.sendBytes("hello", 5), 5);
    EXPECT_EQ(receiveExactly(client, 10), "echo hello");
    char c;
    EXPECT_EQ(client.receiveBytes(&c, 1), 0);
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(SocketTest, AcceptReportsClientAddressAndSocketsShareTheirHandle)
{
    ServerSocket listener(SocketAddress("127.0.0.1", 0));
    StreamSocket client(listener.address());
    SocketAddress clientAddr;
    // The overload taking an address fills it with the connecting peer's address.
    StreamSocket accepted = listener.acceptConnection(clientAddr);
    EXPECT_EQ(clientAddr, client.address());

    Socket copy = accepted;
    EXPECT_EQ(copy, accepted);
    EXPECT_NE(copy, Socket(client));
    // Copies share one handle, so closing this copy closes it for accepted too, which then has no
    // handle left.
    StreamSocket back(copy);
    back.close();
    EXPECT_THROW(accepted.available(), InvalidSocketException);
}

TEST(SocketTest, RefusedConnectionNamesThePeer)
{
    ClosedPort closed;
    const std::string where = closed.address().toString();

    StreamSocket blocking;
    try {
        blocking.connect(closed.address());
        FAIL() << "connected to a port without listener";
    } catch (const ConnectionRefusedException& e) {
        // The refused peer's address is appended to the message.
        EXPECT_EQ(e.displayText(), "Connection refused: " + where);
        EXPECT_NE(e.code(), 0);
    }

    // The timed connect reports the failure from the pending socket error, and leaves the
    // handle blocking.
    StreamSocket timed;
    EXPECT_THROW(timed.connect(closed.address(), Timespan(10, 0)), ConnectionRefusedException);
    EXPECT_TRUE(timed.getBlocking());
}

TEST(SocketTest, ConnectToFullBacklogTimesOut)
{
    // A listener that never accepts and whose queue is full drops further connection
    // requests: a black hole on loopback.
    ServerSocket listener;
    listener.bind(SocketAddress("127.0.0.1", 0));
    // Backlog 0 lets the queue fill after very few connects; once it is full, further SYNs go
    // unanswered and the connect can only time out.
    listener.listen(0);
    const SocketAddress address = listener.address();

    std::vector<StreamSocket> queued;
    std::string timeoutText;
    for (int i = 0; i < 16 && timeoutText.empty(); ++i) {
        StreamSocket s;
        try {
            s.connect(address, Timespan(300000));
            // Kept open so that each queued connection goes on occupying the backlog.
            queued.push_back(s);
        } catch (const TimeoutException& e) {
            timeoutText = e.displayText();
            EXPECT_TRUE(s.getBlocking());
        }
    }
    if (timeoutText.empty()) GTEST_SKIP() << "this network stack accepts connections beyond the backlog";
    EXPECT_EQ(timeoutText, "Timeout: connect timed out: " + address.toString());
}

TEST(SocketTest, PeerResetVersusOrderlyClose)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        SocketPair pair;
        // Zero linger makes close() send a reset instead of an orderly close, which the client
        // then sees as ConnectionResetException.
        if (reset) pair.server.setLinger(true, 0);
        pair.server.close();
        char buffer[16];
        if (!reset) {
            EXPECT_EQ(pair.client.receiveBytes(buffer, sizeof buffer), 0);
            continue;
        }
        if (runningUnderWine()) {
            // Wine's recv reports a reset connection as closed; its send sees the reset.
            EXPECT_THROW(pair.client.sendBytes(buffer, sizeof buffer), ConnectionResetException);
            continue;
        }
        // The loop gives the send up to 100 attempts to report the error; EXPECT_THROW passes at
        // the first throw.
        EXPECT_THROW(pair.client.receiveBytes(buffer, sizeof buffer), ConnectionResetException);
        // Writing to the dead connection is an error, not a signal that ends the process.
        EXPECT_THROW(
            for (int i = 0; i < 100; ++i) pair.client.sendBytes(buffer, sizeof buffer), NetException);
    }
}

TEST(SocketTest, LargeBlockingSendDeliversEveryByte)
{
    constexpr std::size_t SIZE = 16 * 1024 * 1024;
    // The low byte of i*7 repeats every 256 bytes, and adding i >> 13 shifts it every 8192: i =
    // 8192 gives 57344 + 1 = 57345, whose low byte is 1 where i = 0 gave 0. So a chunk delivered
    // at a wrong offset mismatches.
    auto pattern = [](std::size_t i) { return char((i * 7 + (i >> 13)) & 0xFF); };
    std::vector<char> data(SIZE);
    for (std::size_t i = 0; i < SIZE; ++i) data[i] = pattern(i);

    SocketPair pair;
    std::size_t received = 0;
    // SIZE means no mismatch has been seen yet; only the first mismatch is recorded.
    std::size_t firstMismatch = SIZE;
    std::string failure;
    std::thread reader([&] {
        try {
            std::vector<char> buffer(65536);
            for (;;) {
                int n = pair.server.receiveBytes(buffer.data(), int(buffer.size()));
                if (n <= 0) break;
                for (int k = 0; k < n; ++k)
                    if (firstMismatch == SIZE && buffer[std::size_t(k)] != pattern(received + std::size_t(k)))
                        firstMismatch = received + std::size_t(k);
                received += std::size_t(n);
            }
        } catch (const Exception& e) {
            failure = e.displayText();
        }
    });
    // One call for all 16 MiB: it can only finish because the reader thread keeps draining the
    // receive side.
    int sent = pair.client.sendBytes(data.data(), int(SIZE));
    // Gives the reader the 0 that ends its loop.
    pair.client.shutdownSend();
    // received, firstMismatch and failure are written by the reader without a lock; they are read
    // only after the join.
    reader.join();

    EXPECT_EQ(sent, int(SIZE));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(received, SIZE);
    EXPECT_EQ(firstMismatch, SIZE);
}

TEST(SocketTest, NothingToReceive)
{
    SocketPair pair;
    char c;
    pair.client.setReceiveTimeout(Timespan(50000));
    EXPECT_THROW(pair.client.receiveBytes(&c, 1), TimeoutException);

    Buffer<char> buffer(0);
    EXPECT_EQ(pair.client.receiveBytes(buffer, Timespan(10000)), 0);

    pair.client.setBlocking(false);
    // Without blocking, an empty receive returns a negative count instead of waiting or throwing.
    EXPECT_LT(pair.client.receiveBytes(&c, 1), 0);
    pair.client.setBlocking(true);

    pair.server.sendBytes("abc", 3);
    EXPECT_EQ(pair.client.receiveBytes(buffer, Timespan(10, 0)), 3);
    EXPECT_EQ(std::string(buffer.begin(), buffer.size()), "abc");
    EXPECT_EQ(pair.client.sendBytes("x", 0), 0);
}

TEST(SocketTest, IncompatibleSocketsAreRefused)
{
    ServerSocket server;
    StreamSocket stream;
    try {
        StreamSocket s(server);
        FAIL() << "a listening socket became a stream socket";
    } catch (const InvalidArgumentException& e) {
        // A listening socket and a stream socket cannot be assigned to each other in either
        // direction, whether by constructor or by assignment.
        EXPECT_EQ(e.displayText(), "Invalid argument: Cannot assign incompatible socket");
    }
    EXPECT_THROW(stream = server, InvalidArgumentException);
    EXPECT_THROW(server = stream, InvalidArgumentException);
    EXPECT_THROW(ServerSocket{stream}, InvalidArgumentException);

    Socket plain; // a StreamSocketImpl underneath
    // A default-constructed Socket carries a stream implementation, so it is compatible with
    // StreamSocket and the two then compare equal.
    EXPECT_NO_THROW(stream = plain);
    EXPECT_EQ(stream, plain);
}

TEST(SocketTest, OperationsWithoutHandleAreRefused)
{
    StreamSocket s;
    char c;
    EXPECT_THROW(s.sendBytes("x", 1), InvalidSocketException);
    EXPECT_THROW(s.receiveBytes(&c, 1), InvalidSocketException);
    EXPECT_THROW(s.peerAddress(), InvalidSocketException);
    // Closing a socket that never had a handle does nothing.
    EXPECT_NO_THROW(s.close());
}

TEST(SocketTest, ListeningPortCannotBeTakenOver)
{
    ServerSocket first(SocketAddress("127.0.0.1", 0));
    // A second socket that asks to share the address still must not get the port.
    ServerSocket second;
    second.impl()->init(AF_INET);
    // SO_REUSEADDR is set before bind, so the refusal below does not come from the option being
    // absent.
    second.impl()->setOption(SOL_SOCKET, SO_REUSEADDR, 1);
    EXPECT_THROW(second.bind(first.address()), IOException);
    EXPECT_THROW(ServerSocket{first.address()}, IOException);
}

TEST(SocketTest, IPv6Loopback)
{
    std::unique_ptr<SocketPair> pair;
    try {
        pair = std::make_unique<SocketPair>("::1");
    } catch (const NetException& e) {
        // Construction throws when the machine has no IPv6 loopback; the test is skipped rather
        // than failed.
        GTEST_SKIP() << "no IPv6 loopback here: " << e.displayText();
    }
    // rfind with position 0 equals 0 only when the text starts with "[::1]:".
    EXPECT_EQ(pair->client.peerAddress().toString().rfind("[::1]:", 0), 0u);
    EXPECT_EQ(pair->client.address().family(), IPAddress::IPv6);
    pair->client.sendBytes("six", 3);
    EXPECT_EQ(receiveExactly(pair->server, 3), "six");
}

TEST(SocketTest, SocketOptionsReadBack)
{
    SocketPair pair;
    pair.client.setNoDelay(true);
    EXPECT_TRUE(pair.client.getNoDelay());
    pair.client.setNoDelay(false);
    EXPECT_FALSE(pair.client.getNoDelay());
    pair.client.setReceiveTimeout(Timespan(2, 0));
    // Timespan(2, 0) is seconds and microseconds, so it reads back as 2000 ms.
    EXPECT_EQ(pair.client.getReceiveTimeout().totalMilliseconds(), 2000);
    pair.client.setSendTimeout(Timespan(3, 0));
    EXPECT_EQ(pair.client.getSendTimeout().totalMilliseconds(), 3000);
}

TEST(SocketTest, ErrorTranslationKeepsTheNativeCode)
{
    // Each row gives a native code, the argument passed to error(), and the exact display text;
    // the argument appears only for some codes (kept for EADDRINUSE, dropped for ECONNRESET), and
    // an unknown code gives a generic I/O error that shows the number and the argument.
    struct Case {
        int code;
        const char* arg;
        const char* displayText;
    } cases[] = {
        {NATIVE(EADDRINUSE), "127.0.0.1:80", "Net Exception: Address already in use: 127.0.0.1:80"},
        {NATIVE(ECONNREFUSED), "127.0.0.1:22", "Connection refused: 127.0.0.1:22"},
        {NATIVE(ECONNRESET), "127.0.0.1:22", "Connection reset by peer"},
        {NATIVE(ECONNABORTED), "", "Software caused connection abort"},
        {NATIVE(ETIMEDOUT), "x", "Timeout"},
        {NATIVE(EINVAL), "x", "Invalid argument"},
        {NATIVE(EWOULDBLOCK), "x", "I/O error: Operation would block"},
        {NATIVE(EHOSTUNREACH), "10.0.0.1:1", "Net Exception: No route to host: 10.0.0.1:1"},
        {NATIVE(ENOTCONN), "x", "Net Exception: Socket is not connected"},
        {987654, "peer", "I/O error: 987654: peer"},
        // The rows only one platform has.
#ifdef _WIN32
        {WSANOTINITIALISED, "x", "Net Exception: Net subsystem not initialized"},
        {WSASYSNOTREADY, "x", "Net Exception: Net subsystem not ready"},
#else
        {EPIPE, "x", "Net Exception: Cannot send after socket shutdown"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayText);
        try {
            SocketImpl::error(c.code, c.arg);
            ADD_FAILURE() << "nothing thrown";
        } catch (const Exception& e) {
            EXPECT_EQ(e.displayText(), c.displayText);
            // Whatever the class and text, the exception keeps the native code it was made from.
            EXPECT_EQ(e.code(), c.code);
        }
    }
    // Code 0 stands for no error, so nothing is thrown.
    EXPECT_NO_THROW(SocketImpl::error(0, "ignored"));
    // The one class callers catch for it, whatever the platform's code.
    EXPECT_THROW(SocketImpl::error(NATIVE(ENOTCONN), ""), NotConnectedException);
}

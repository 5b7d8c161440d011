/*
 * Drives SecureStreamSocket against the peer's modes through TlsClientTest. Most tests install a
 * reject or accept handler with a context trusting the test CA, connect to a mode under a chosen
 * host name, and compare the thrown class and message, captured by outcomeOf, with the problems
 * the handler was offered. Others cover trust loading, the ends of a connection, a large reply, a
 * server asking for a client certificate, legacy protocols and a missing default context. The last
 * drives a non-blocking socket by polling on the engine's waitMode.
 */
#include "TlsClientTest.h"

#include "Tovra/NetException.h"
#include "Tovra/SecureStreamSocketImpl.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

// Compared for exact equality, unlike the thrown messages, which are only matched as prefixes.
const char HOST_MISMATCH[] = "The certificate host names do not match the server host name";

// One mode reached under one host name. exceptionClass is what the reject handler yields; the
// accept test reuses the rows and expects problems exactly where it is non-empty.
struct Verdict {
    const char* mode;
    const char* peerHostName;
    // Empty: the connection must work. Otherwise what the reject handler lets through.
    const char* exceptionClass;
    const char* message;
};

const Verdict VERDICTS[] = {
    {"good", "localhost", "", ""},
    {"good", "127.0.0.1", "", ""},
    {"expired", "localhost", "SSLException", "Failed to verify certificate chain"},
    {"wronghost", "localhost", "InvalidCertificateException", "Host name verification failed"},
    {"selfsigned", "localhost", "CertificateValidationException", "Failed to verify certificate chain: CA not trusted"},
    {"untrusted", "localhost", "CertificateValidationException", "Failed to verify certificate chain: CA not trusted"},
    {"ipaddr", "127.0.0.1", "", ""},
    {"ipaddr", "localhost", "InvalidCertificateException", "Host name verification failed"},
    {"wildcard", "www.tls.test", "", ""},
    {"wildcard", "a.b.tls.test", "InvalidCertificateException", "Host name verification failed"},
    {"wildcard", "tls.test", "InvalidCertificateException", "Host name verification failed"},
};

// Trace label such as "wildcard as tls.test", naming both the mode and the host of a failing row.
std::string where(const Verdict& v) { return std::string(v.mode) + " as " + v.peerHostName; }

class SecureStreamSocketTest : public TlsClientTest {};

TEST_F(SecureStreamSocketTest, RejectHandlerLetsOnlySoundCertificatesThrough)
{
    install(Handler::Reject);
    for (const auto& v : VERDICTS) {
        SCOPED_TRACE(where(v));
        forgetOffered();
        std::string echoed;
        // Connection, echo and any throw all run inside outcomeOf, so a rejected row yields a
        // class and message instead of ending the test.
        const Outcome outcome = outcomeOf([&] {
            SecureStreamSocket socket = connectTo(v.mode, v.peerHostName);
            sendAll(socket, "ping\n");
            echoed = receiveLine(socket);
        });
        EXPECT_EQ(outcome.className, v.exceptionClass) << outcome.message;
        const auto problems = offered();
        if (*v.exceptionClass == '\0') {
            EXPECT_EQ(echoed, "ping");
            // The streamed problems.front() is evaluated only when the expectation fails, that is,
            // when the vector is non-empty.
            EXPECT_TRUE(problems.empty()) << problems.front().message;
            continue;
        }
        // The engine may add its reason after the text every platform shares.
        EXPECT_EQ(outcome.message.rfind(v.message, 0), 0u) << outcome.message;
        ASSERT_EQ(problems.size(), 1u) << "the first problem offered and not ignored ends the handshake";
        EXPECT_FALSE(problems[0].subject.empty());
        // Only a host-name failure has a fixed text; it concerns the server's own certificate,
        // hence depth 0. Chain rows check neither.
        if (outcome.className == "InvalidCertificateException") {
            EXPECT_EQ(problems[0].message, HOST_MISMATCH);
            EXPECT_EQ(problems[0].depth, 0);
        }
    }
}

TEST_F(SecureStreamSocketTest, AcceptHandlerLetsEveryCertificateThroughAfterHearingOfItsProblems)
{
    install(Handler::Accept);
    for (const auto& v : VERDICTS) {
        SCOPED_TRACE(where(v));
        forgetOffered();
        std::string echoed;
        const Outcome outcome = outcomeOf([&] {
            SecureStreamSocket socket = connectTo(v.mode, v.peerHostName);
            sendAll(socket, "ping\n");
            echoed = receiveLine(socket);
        });
        EXPECT_EQ(outcome.className, "") << outcome.message;
        EXPECT_EQ(echoed, "ping");
        const auto problems = offered();
        // Sound rows offer nothing; every other row must have offered at least one problem even
        // though it connected.
        EXPECT_EQ(problems.empty(), *v.exceptionClass == '\0');
        const bool hostOffered = std::any_of(problems.begin(), problems.end(),
                                             [](const auto& p) { return p.message == HOST_MISMATCH; });
        // The mismatch text appears exactly in the rows the reject handler refuses as
        // InvalidCertificateException, never for chain failures alone.
        EXPECT_EQ(hostOffered, std::string(v.exceptionClass) == "InvalidCertificateException");
    }
}

TEST_F(SecureStreamSocketTest, TestCaIsTrustedOnlyWhenAdded)
{
    // Without the test CA, the otherwise good certificate fails chain verification as untrusted.
    install(Handler::Reject, clientContext(false));
    const Outcome outcome = outcomeOf([] { connectTo("good", "localhost"); });
    EXPECT_EQ(outcome.className, "CertificateValidationException") << outcome.message;
    EXPECT_EQ(outcome.message, "Failed to verify certificate chain: CA not trusted");
}

TEST_F(SecureStreamSocketTest, UnreadableTrustedCertificatesAreRefused)
{
    namespace fs = std::filesystem;
    // The clock count makes the file name differ between runs.
    const fs::path garbage = fs::temp_directory_path() / ("tovra-garbage-ca-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".pem");
    {
        std::ofstream out(garbage);
        out << "-----BEGIN CERTIFICATE-----\nthis is no certificate\n-----END CERTIFICATE-----\n";
    }
    const std::string missing = (fs::temp_directory_path() / "tovra-no-such-dir" / "ca.pem").string();
    for (const std::string& path : {missing, garbage.string()}) {
        SCOPED_TRACE(path);
        Context::Ptr pContext(new Context(Context::CLIENT_USE, "", Context::VERIFY_RELAXED, Context::OPT_DEFAULTS));
        const Outcome outcome = outcomeOf([&] { pContext->addTrustedCertificates(path); });
        EXPECT_EQ(outcome.className, "SSLException");
        EXPECT_EQ(outcome.message.rfind("Cannot load trusted certificates from " + path, 0), 0u) << outcome.message;
    }
    fs::remove(garbage);
}

TEST_F(SecureStreamSocketTest, EndsOfTheConnection)
{
    install(Handler::Reject);
    // The close notification and a TCP end without one both end the input; a damaged record
    // must never pass for either.
    struct Case {
        const char* command;
        const char* expectedClass;
    };
    // Each command goes to the peer as a line. The first two must end input with a receive of 0;
    // the third must make the next receive throw SSLException.
    for (const Case& c : {Case{"CLOSE", ""}, Case{"DROP", ""}, Case{"ALTER", "SSLException"}}) {
        SCOPED_TRACE(c.command);
        SecureStreamSocket socket = connectTo("good", "localhost");
        sendAll(socket, "echo before\n");
        EXPECT_EQ(receiveLine(socket), "echo before");
        sendAll(socket, std::string(c.command) + "\n");
        char buffer[256];
        int n = -1;
        // n starts at -1, so a throw leaves it apart from a clean end of 0.
        const Outcome outcome = outcomeOf([&] { n = socket.receiveBytes(buffer, sizeof buffer); });
        EXPECT_EQ(outcome.className, c.expectedClass) << outcome.message;
        if (*c.expectedClass == '\0') {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(socket.receiveBytes(buffer, sizeof buffer), 0) << "the end stays the end";
        }
    }
}

TEST_F(SecureStreamSocketTest, LargeReplyArrivesIntact)
{
    install(Handler::Reject);
    // Through connect rather than attach, with the timeouts set once connected.
    SecureStreamSocket socket(SSLManager::instance().defaultClientContext());
    socket.setPeerHostName("localhost");
    socket.connect(SocketAddress("127.0.0.1", peers().port("good")), IO_TIMEOUT);
    socket.setReceiveTimeout(IO_TIMEOUT);
    socket.setSendTimeout(IO_TIMEOUT);
    // 4 << 20 = 4194304 bytes, far beyond the 100000-byte buffer, so the reply spans many
    // receives.
    const int total = 4 << 20;
    sendAll(socket, "BIG " + std::to_string(total) + "\n");
    std::vector<char> buffer(100000);
    int received = 0;
    while (received < total) {
        const int n = socket.receiveBytes(buffer.data(), int(buffer.size()));
        ASSERT_GT(n, 0) << "after " << received << " bytes";
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<unsigned char>(buffer[std::size_t(i)]), (received + i) % 251) << "at " << received + i;
        received += n;
    }
}

TEST_F(SecureStreamSocketTest, ServerAskingForClientCertificateFailsTheHandshake)
{
    install(Handler::Reject);
    // outcomeOf covers the whole exchange, since the refusal may surface at connect or only at the
    // later send or receive.
    const Outcome outcome = outcomeOf([] {
        SecureStreamSocket socket = connectTo("clientcert", "localhost");
        // TLS 1.3 lets the client finish its side before the server has judged it.
        sendAll(socket, "ping\n");
        receiveLine(socket);
    });
    EXPECT_EQ(outcome.className, "SSLException");
    EXPECT_EQ(outcome.message, "Handshake failed: No client credentials configured");
}

TEST_F(SecureStreamSocketTest, LegacyProtocolsAreNeverOffered)
{
    install(Handler::Accept);
    for (const char* mode : {"tls10", "tls11"}) {
        SCOPED_TRACE(mode);
        const Outcome outcome = outcomeOf([&] { connectTo(mode, "localhost"); });
        EXPECT_EQ(outcome.className, "SSLException") << outcome.message;
        EXPECT_TRUE(offered().empty()) << "no certificate may be looked at";
    }
}

TEST_F(SecureStreamSocketTest, NoDefaultContextWithoutInstallingOne)
{
    // shutdown drops anything installed before. Asking for the default client context and
    // default-constructing a socket must then both throw.
    SSLManager::instance().shutdown();
    EXPECT_EQ(outcomeOf([] { SSLManager::instance().defaultClientContext(); }).className, "SSLException");
    EXPECT_EQ(outcomeOf([] { SecureStreamSocket socket; }).className, "SSLException");
}

// Waits for what a non-blocking operation that returned a negative count waits for, bounded by
// the caller's deadline.
void awaitEngine(SecureStreamSocket& socket, std::chrono::steady_clock::time_point deadline)
{
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the operation did not progress";
    // Only a read or a write wait is accepted; any other mode means the negative result was not a
    // wait.
    const int mode = socket.impl()->waitMode();
    ASSERT_TRUE(mode == Socket::SELECT_READ || mode == Socket::SELECT_WRITE) << mode;
    socket.poll(Timespan(0, 200000), mode);
}

TEST_F(SecureStreamSocketTest, NonBlockingSocketNeverWaits)
{
    install(Handler::Reject);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);

    // The handshake on a non-blocking socket, after a non-blocking connect.
    SecureStreamSocket socket(SSLManager::instance().defaultClientContext());
    socket.setPeerHostName("localhost");
    socket.connectNB(SocketAddress("127.0.0.1", peers().port("good")));
    socket.setBlocking(false);
    ASSERT_TRUE(socket.poll(IO_TIMEOUT, Socket::SELECT_WRITE));
    int r;
    // Anything but 1 must be negative, and each negative return is followed by a poll on what the
    // engine waits for.
    while ((r = socket.completeHandshake()) != 1) {
        ASSERT_LT(r, 0);
        ASSERT_NO_FATAL_FAILURE(awaitEngine(socket, deadline));
    }

    char buffer[65536];
    // The peer has been sent nothing yet, so the receive must return at once with a negative
    // count, leaving the engine waiting to read.
    const int early = socket.receiveBytes(buffer, sizeof buffer);
    EXPECT_LT(early, 0) << "nothing was sent yet";
    EXPECT_EQ(socket.impl()->waitMode(), Socket::SELECT_READ);

    const int total = 1 << 20;
    const std::string request = "BIG " + std::to_string(total) + "\n";
    for (std::size_t sent = 0; sent < request.size();) {
        const int n = socket.sendBytes(request.data() + sent, int(request.size() - sent));
        if (n > 0)
            sent += std::size_t(n);
        else
            ASSERT_NO_FATAL_FAILURE(awaitEngine(socket, deadline));
    }
    // Records the engine has already decrypted must count as readable for poll: this loop only
    // reads after a positive poll, so it would stall on data that sits in the engine.
    int received = 0;
    while (received < total) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "after " << received << " bytes";
        // A quiet poll just retries; the deadline check above bounds the loop.
        if (!socket.poll(Timespan(0, 200000), Socket::SELECT_READ)) continue;
        const int n = socket.receiveBytes(buffer, sizeof buffer);
        ASSERT_NE(n, 0) << "end of input after " << received << " bytes";
        if (n < 0) continue;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<unsigned char>(buffer[i]), (received + i) % 251) << "at " << received + i;
        received += n;
    }
}

} // namespace

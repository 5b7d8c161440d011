// The Windows engine's own parts: the watch for a client-certificate request (which reads server
// bytes as they arrive, so it is fed split at every byte), the status texts, and sends that the
// socket refuses halfway through a batch of records.
#ifdef _WIN32

#include "TlsClientTest.h"
#include "win32/CertificateRequestWatch.h"
#include "SecurityLibrary.h"
#include "win32/StatusText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::TlsClientTest;

namespace {

std::string record(unsigned char type, const std::string& body)
{
    return std::string{char(type), 3, 3, char(body.size() >> 8), char(body.size() & 0xff)} + body;
}

std::string message(unsigned char type, std::size_t length)
{
    return std::string{char(type), char(length >> 16), char((length >> 8) & 0xff), char(length & 0xff)} +
           std::string(length, char(13));
}

bool seenWhenSplitAt(const std::string& bytes, std::size_t split)
{
    CertificateRequestWatch watch;
    bool seen = watch.feed(bytes.data(), split);
    return watch.feed(bytes.data() + split, bytes.size() - split) || seen;
}

} // namespace

TEST(SchannelTest, CertificateRequestIsSeenOnlyInTheClearPartOfTheHandshake)
{
    // Bodies full of the request's type byte: only a message header may count.
    const std::string hello = message(2, 70);
    const std::string certificate = message(11, 300);
    const std::string request = message(13, 9);
    const std::string done = message(14, 0);
    struct Case {
        const char* what;
        std::string bytes;
        bool seen;
    };
    const std::string flight = hello + certificate + request + done;
    const Case cases[] = {
        {"one record", record(22, flight), true},
        {"a message split over two records", record(22, flight.substr(0, 200)) + record(22, flight.substr(200)), true},
        {"no request", record(22, hello + certificate + done), false},
        {"an alert first", record(21, std::string(2, char(13))) + record(22, flight), true},
        {"after the change of cipher", record(22, hello) + record(20, "\1") + record(22, request), false},
        {"encrypted records", record(23, request + request), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t split = 0; split <= c.bytes.size(); ++split)
            ASSERT_EQ(seenWhenSplitAt(c.bytes, split), c.seen) << "split at " << split;
    }
}

TEST(SchannelTest, StatusTextsComeFromOneTable)
{
    EXPECT_EQ(statusText(SEC_E_UNTRUSTED_ROOT), "The certificate chain was issued by an authority that is not trusted.");
    EXPECT_EQ(statusText(CERT_E_EXPIRED).rfind("A required certificate is not within its validity period", 0), 0u);
    EXPECT_EQ(statusText(CRYPT_E_REVOKED), "The certificate is revoked.");
    EXPECT_EQ(statusText(0x12345678), "Internal SSPI error");
}

class SchannelEngineTest : public TlsClientTest {};

// Echoes far more than the sockets' buffers hold while not reading during the sends, so the
// socket refuses encrypted batches partway; every refused send is offered again unchanged and
// the echo must come back whole and in order.
TEST_F(SchannelEngineTest, RefusedSendsGoOutOnceWhenOfferedAgain)
{
    install(Handler::Reject);
    SecureStreamSocket socket = connectTo("good", "localhost");
    socket.setBlocking(false);
    std::string data;
    for (int line = 0; data.size() < (32u << 20); ++line) data += std::to_string(line) + std::string(1000, 'x') + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string echoed;
    std::vector<char> buffer(1 << 16);
    auto drain = [&] {
        int n;
        while ((n = socket.receiveBytes(buffer.data(), int(buffer.size()))) > 0) echoed.append(buffer.data(), std::size_t(n));
        ASSERT_NE(n, 0) << "end of input after " << echoed.size() << " bytes";
    };
    std::size_t sent = 0;
    int refusals = 0;
    while (sent < data.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "after " << sent << " bytes sent";
        const int n = socket.sendBytes(data.data() + sent, int(std::min<std::size_t>(data.size() - sent, 1 << 18)));
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        ASSERT_LT(n, 0);
        ++refusals;
        ASSERT_NO_FATAL_FAILURE(drain());
        socket.poll(Timespan(0, 50000), Socket::SELECT_READ | Socket::SELECT_WRITE);
    }
    while (echoed.size() < data.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "after " << echoed.size() << " bytes echoed";
        socket.poll(Timespan(0, 200000), Socket::SELECT_READ);
        ASSERT_NO_FATAL_FAILURE(drain());
    }
    EXPECT_GT(refusals, 0) << "the sockets took everything: the refused path did not run";
    EXPECT_TRUE(echoed == data) << "the echo differs";
}

#endif

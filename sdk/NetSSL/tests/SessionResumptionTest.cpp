// Resumed sessions: a client resumes with the server it talked to before, and never lets a
// resumption skip a check: not for another host name, and not after a problem the handler let
// through. Over the newest protocol (TLS 1.3 tickets) and TLS 1.2, whose sessions OpenSSL hands
// over before the checks.
#include "TlsClientTest.h"

#include "Tovra/AcceptCertificateHandler.h"

#include <iostream>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

const char HOST_MISMATCH[] = "The certificate host names do not match the server host name";

// OpenSSL resumes from the context's own cache. Schannel decides by itself from its cache (Wine's
// may never resume): there the test reports what it saw instead of requiring it.
#ifdef _WIN32
constexpr bool ENGINE_RESUMES = false;
#else
constexpr bool ENGINE_RESUMES = true;
#endif

struct Version {
    const char* name;
    int disabled;
};

void PrintTo(const Version& version, std::ostream* os)
{
    *os << version.name;
}

class SessionResumptionTest : public TlsClientTest, public ::testing::WithParamInterface<Version> {
protected:
    Context::Ptr versionContext()
    {
        Context::Ptr pContext = clientContext();
        pContext->disableProtocols(GetParam().disabled);
        return pContext;
    }

    // One line echoed, which also reads the tickets a TLS 1.3 server sends after its handshake;
    // whether the connection resumed a session.
    bool pingResumed(const std::string& mode, const std::string& peerHostName)
    {
        SecureStreamSocket socket = connectTo(mode, peerHostName);
        sendAll(socket, "ping\n");
        EXPECT_EQ(receiveLine(socket), "ping");
        const bool resumed = socket.sessionReused();
        socket.close();
        return resumed;
    }

    void expectResumed(bool resumed)
    {
        if (ENGINE_RESUMES)
            EXPECT_TRUE(resumed);
        else
            std::cout << "[ info ] " << GetParam().name << ": the engine " << (resumed ? "resumed" : "did not resume")
                      << " the session" << std::endl;
    }
};

// The newest both sides speak (TLS 1.3, except with Wine's Schannel), and TLS 1.2.
const Version VERSIONS[] = {{"Newest", 0}, {"TLS12", Context::PROTO_TLSV1_3}};

TEST_P(SessionResumptionTest, SecondConnectionToTheSameServerResumes)
{
    install(Handler::Reject, versionContext());
    EXPECT_FALSE(pingResumed("good", "localhost"));
    // Each session is offered once and each connection brings new ones: it goes on resuming.
    expectResumed(pingResumed("good", "localhost"));
    expectResumed(pingResumed("good", "localhost"));
    EXPECT_TRUE(offered().empty());
}

TEST_P(SessionResumptionTest, SessionIsNeverOfferedToAnotherHostName)
{
    install(Handler::Reject, versionContext());
    EXPECT_FALSE(pingResumed("wildcard", "www.tls.test"));
    // The same address and port under a name the certificate does not carry.
    const Outcome outcome = outcomeOf([&] { pingResumed("wildcard", "a.b.tls.test"); });
    EXPECT_EQ(outcome.className, "InvalidCertificateException");
    EXPECT_EQ(outcome.message, "Host name verification failed");

    // Let through, the connection shows whether the first name's session was handed to it.
    SSLManager::instance().setClientCertificateHandler(std::make_unique<AcceptCertificateHandler>(false));
    forgetOffered();
    EXPECT_FALSE(pingResumed("wildcard", "a.b.tls.test"));
    ASSERT_EQ(offered().size(), 1u);
    EXPECT_EQ(offered()[0].message, HOST_MISMATCH);
    // The first name still resumes its own.
    forgetOffered();
    expectResumed(pingResumed("wildcard", "www.tls.test"));
    EXPECT_TRUE(offered().empty());
}

TEST_P(SessionResumptionTest, ProblemLetThroughIsOfferedAgainOnEveryConnection)
{
    install(Handler::Accept, versionContext());
    for (const char* mode : {"untrusted", "wronghost"}) {
        SCOPED_TRACE(mode);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            forgetOffered();
            const bool resumed = pingResumed(mode, "localhost");
            // Schannel may resume what it kept itself; the checks run on the session all the same.
            if (ENGINE_RESUMES) {
                EXPECT_FALSE(resumed) << "a session with a problem must not be kept";
            }
            EXPECT_FALSE(offered().empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, SessionResumptionTest, ::testing::ValuesIn(VERSIONS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

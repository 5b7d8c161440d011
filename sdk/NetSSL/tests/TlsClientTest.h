// The base of the tests that talk to tls-peer.py as a client: installs a client context that
// trusts the test CA and the certificate handler a test asks for, counts what the handler was
// offered, and puts the SSL manager back as it was.
#pragma once

#include "TlsPeers.h"

#include "Tovra/AcceptCertificateHandler.h"
#include "Tovra/Context.h"
#include "Tovra/Exception.h"
#include "Tovra/RejectCertificateHandler.h"
#include "Tovra/SSLManager.h"
#include "Tovra/SecureStreamSocket.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/Timespan.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tovra::Net::Testing {

// Generous bounds for loopback operations that take milliseconds when they work.
inline const Timespan IO_TIMEOUT(10, 0);

// What a call threw: the exception's class and message, or an empty class when it returned.
struct Outcome {
    std::string className;
    std::string message;
};

inline Outcome outcomeOf(const std::function<void()>& call)
{
    try {
        call();
        return {};
    } catch (const Tovra::Exception& e) {
        return {e.className(), e.message()};
    } catch (const std::exception& e) {
        return {"std::exception", e.what()};
    }
}

class TlsClientTest : public ::testing::Test {
protected:
    enum class Handler { Reject, Accept };

    // Without the peer the test fails here, with the reason, before any of its checks.
    void SetUp() override { TlsPeers::get(); }

    void TearDown() override
    {
        if (_subscribed) SSLManager::instance().ClientVerificationError.remove(_subscription);
        SSLManager::instance().shutdown();
    }

    static const TlsPeers& peers() { return TlsPeers::get(); }

    static Context::Ptr clientContext(bool trustTestCa = true)
    {
        Context::Ptr pContext(new Context(Context::CLIENT_USE, "", Context::VERIFY_RELAXED, Context::OPT_DEFAULTS));
        if (trustTestCa) pContext->addTrustedCertificates(peers().path("ca"));
        return pContext;
    }

    // Installs the context and the handler as the defaults, and a subscriber of our own after
    // the handler that records every problem offered.
    void install(Handler handler, Context::Ptr pContext)
    {
        std::unique_ptr<InvalidCertificateHandler> pHandler;
        if (handler == Handler::Accept)
            pHandler = std::make_unique<AcceptCertificateHandler>(false);
        else
            pHandler = std::make_unique<RejectCertificateHandler>(false);
        SSLManager::instance().initializeClient(nullptr, std::move(pHandler), pContext);
        _subscription = SSLManager::instance().ClientVerificationError.add(
            [this](const void*, VerificationErrorArgs& args) {
                std::lock_guard<std::mutex> lock(_offeredMutex);
                _offered.push_back({args.errorDepth(), args.errorMessage(), args.certificate().subjectName()});
            });
        _subscribed = true;
    }
    void install(Handler handler) { install(handler, clientContext()); }

    struct Offered {
        int depth;
        std::string message;
        std::string subject;
    };
    std::vector<Offered> offered()
    {
        std::lock_guard<std::mutex> lock(_offeredMutex);
        return _offered;
    }
    void forgetOffered()
    {
        std::lock_guard<std::mutex> lock(_offeredMutex);
        _offered.clear();
    }

    // A blocking TLS connection to a mode of the peer, with the default client context, the
    // handshake and its checks done. The TCP connection gets its timeouts first, so that the
    // handshake cannot wait for ever either.
    static SecureStreamSocket connectTo(const std::string& mode, const std::string& peerHostName)
    {
        StreamSocket tcp;
        tcp.connect(SocketAddress("127.0.0.1", peers().port(mode)), IO_TIMEOUT);
        tcp.setReceiveTimeout(IO_TIMEOUT);
        tcp.setSendTimeout(IO_TIMEOUT);
        return SecureStreamSocket::attach(tcp, peerHostName, SSLManager::instance().defaultClientContext());
    }

    static void sendAll(StreamSocket& socket, const std::string& text)
    {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const int n = socket.sendBytes(text.data() + sent, int(text.size() - sent));
            ASSERT_GT(n, 0);
            sent += std::size_t(n);
        }
    }

    // One line of the peer's answer, without its newline; what arrived before the end of input
    // when the connection ends first.
    static std::string receiveLine(StreamSocket& socket)
    {
        std::string line;
        char c = 0;
        while (socket.receiveBytes(&c, 1) == 1 && c != '\n') line += c;
        return line;
    }

private:
    std::mutex _offeredMutex;
    std::vector<Offered> _offered;
    BasicEvent<VerificationErrorArgs>::Id _subscription = 0;
    bool _subscribed = false;
};

} // namespace Tovra::Net::Testing

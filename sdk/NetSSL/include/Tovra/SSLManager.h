// The process's TLS defaults: the default client and server contexts, the certificate and
// passphrase handlers that decide for them, and the events through which the engines ask.
//
// instance() creates the manager on first use and with it initialises the platform's TLS library
// (OpenSSL registers its exit-time cleanup then): call it before any thread pool starts, so that
// the cleanup runs after the pools' threads have stopped. Every member is thread-safe; the events
// are raised on the thread doing the handshake.
#pragma once

#include "Tovra/BasicEvent.h"
#include "Tovra/Context.h"
#include "Tovra/InvalidCertificateHandler.h"
#include "Tovra/PrivateKeyPassphraseHandler.h"
#include "Tovra/VerificationErrorArgs.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace Tovra::Net {

class SSLManager {
public:
    static SSLManager& instance();

    BasicEvent<VerificationErrorArgs> ServerVerificationError;
    BasicEvent<VerificationErrorArgs> ClientVerificationError;
    BasicEvent<std::string> PrivateKeyPassphraseRequired;

    // Replaces the client (server) passphrase handler, certificate handler and default context;
    // the manager owns the handlers. Null handlers and contexts are allowed.
    void initializeClient(std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                          std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext);
    void initializeServer(std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                          std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext);

    // Replaces the client certificate handler alone: the default context and the passphrase
    // handler stay. For a program whose connections carry contexts of their own.
    void setClientCertificateHandler(std::unique_ptr<InvalidCertificateHandler> pCertificateHandler);

    // SSLException "No default client context: the program must install one before it opens
    // a TLS connection" (or "server") when none was installed.
    Context::Ptr defaultClientContext();
    Context::Ptr defaultServerContext();

    // Drops the events' subscribers, the handlers and the default contexts.
    void shutdown();

    // "AcceptCertificateHandler", "RejectCertificateHandler" or "ConsoleCertificateHandler";
    // NotFoundException for another name.
    static std::unique_ptr<InvalidCertificateHandler> createCertificateHandler(const std::string& name, bool server);

    // Raises the client (or server) verification-error event; true when a subscriber chose to
    // ignore the problem.
    bool offerInvalidCertificate(bool server, VerificationErrorArgs& args);

private:
    // What the manager holds for the client or the server side.
    struct Side {
        Context::Ptr pDefaultContext;
        std::unique_ptr<InvalidCertificateHandler> pCertificateHandler;
        std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler;
    };

    SSLManager();
    ~SSLManager();

    void install(Side& side, std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                 std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext);
    Context::Ptr defaultContext(const Side& side, const char* which);

    std::mutex _mutex;
    // Held shared while an event is delivered, exclusively while handlers the manager let go of
    // are destroyed: a handshake on another thread may be inside one of them.
    std::shared_mutex _delivery;
    Side _client;
    Side _server;
};

} // namespace Tovra::Net

/*
 * Holds a default context, a certificate handler and a passphrase handler for each of the client
 * and server sides, and delivers verification problems to the events. _mutex guards the sides;
 * handlers are destroyed outside it under an exclusive _delivery lock, while each delivery holds
 * that lock shared, so no handler is freed while it runs.
 */
#include "Tovra/SSLManager.h"

#include "TlsLibrary.h"
#include "Tovra/Exception.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/NetException.h"

namespace Tovra::Net {

SSLManager& SSLManager::instance()
{
    // Built on first use, once even with concurrent callers, and destroyed at exit, where the
    // destructor runs shutdown.
    static SSLManager manager;
    return manager;
}

SSLManager::SSLManager()
{
    initializeTlsLibrary();
    // Net has no TLS of its own; a plain session (ws://, http://) through a TLS proxy borrows it.
    HTTPClientSession::setSecureProxySessionFactory(&HTTPSClientSession::createSecureProxySession);
}

SSLManager::~SSLManager()
{
    shutdown();
}

void SSLManager::install(Side& side, std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                         std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext)
{
    Side old;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The new side goes in under the lock; the old one is only moved out, to be destroyed
        // below.
        old = std::exchange(side, Side{std::move(pContext), std::move(pCertificateHandler), std::move(pPassphraseHandler)});
    }
    // The old handlers unsubscribe in their destructors, which take the event's own lock: they
    // go outside the manager's lock, once no delivery is inside them.
    std::unique_lock<std::shared_mutex> delivery(_delivery);
    // Taking _delivery exclusively waits for every running offerInvalidCertificate to leave before
    // the old handlers unsubscribe.
    old = Side();
}

void SSLManager::initializeClient(std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                                  std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext)
{
    install(_client, std::move(pPassphraseHandler), std::move(pCertificateHandler), std::move(pContext));
}

void SSLManager::initializeServer(std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                                  std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext)
{
    install(_server, std::move(pPassphraseHandler), std::move(pCertificateHandler), std::move(pContext));
}

void SSLManager::setClientCertificateHandler(std::unique_ptr<InvalidCertificateHandler> pCertificateHandler)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::swap(_client.pCertificateHandler, pCertificateHandler);
    }
    // As in install: the old handler goes once no delivery is inside it.
    std::unique_lock<std::shared_mutex> delivery(_delivery);
    pCertificateHandler.reset();
}

Context::Ptr SSLManager::defaultContext(const Side& side, const char* which)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!side.pDefaultContext) {
        // For the client this reads "No default client context: the program must install one
        // before it opens a TLS connection".
        throw SSLException(std::string("No default ") + which + " context: the program must install one before it " +
                           (&side == &_client ? "opens" : "accepts") + " a TLS connection");
    }
    // The pointer is returned by value, so a later install does not change what the caller got.
    return side.pDefaultContext;
}

Context::Ptr SSLManager::defaultClientContext()
{
    return defaultContext(_client, "client");
}

Context::Ptr SSLManager::defaultServerContext()
{
    return defaultContext(_server, "server");
}

void SSLManager::shutdown()
{
    // Installing empty sides drops the handlers, whose destructors unsubscribe; clearing then
    // removes any subscriber added by other code.
    install(_client, nullptr, nullptr, nullptr);
    install(_server, nullptr, nullptr, nullptr);
    ClientVerificationError.clear();
    ServerVerificationError.clear();
    PrivateKeyPassphraseRequired.clear();
}

std::unique_ptr<InvalidCertificateHandler> SSLManager::createCertificateHandler(const std::string& name, bool server)
{
    if (name == "AcceptCertificateHandler") return std::make_unique<AcceptCertificateHandler>(server);
    if (name == "RejectCertificateHandler") return std::make_unique<RejectCertificateHandler>(server);
    if (name == "ConsoleCertificateHandler") return std::make_unique<ConsoleCertificateHandler>(server);
    // Any name other than these three throws, e.g. "No certificate handler named X".
    throw NotFoundException("No certificate handler named " + name);
}

bool SSLManager::offerInvalidCertificate(bool server, VerificationErrorArgs& args)
{
    std::shared_lock<std::shared_mutex> lock(_delivery);
    (server ? ServerVerificationError : ClientVerificationError).notify(this, args);
    // Returns the ignore flag as the handlers left it; with no subscriber, whatever value args
    // came in with.
    return args.getIgnoreError();
}

} // namespace Tovra::Net

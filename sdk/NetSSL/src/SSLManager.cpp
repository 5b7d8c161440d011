#include "Tovra/SSLManager.h"

#include "TlsLibrary.h"
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

namespace Tovra::Net {

SSLManager& SSLManager::instance()
{
    static SSLManager manager;
    return manager;
}

SSLManager::SSLManager()
{
    initializeTlsLibrary();
}

SSLManager::~SSLManager()
{
    shutdown();
}

template <class... H>
void SSLManager::retire(H&... handlers)
{
    std::unique_lock<std::shared_mutex> lock(_delivery);
    (handlers.reset(), ...);
}

void SSLManager::initializeClient(std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                                  std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext)
{
    // The old handlers unsubscribe in their destructors, which take the event's own lock: they
    // are destroyed outside the manager's lock.
    std::unique_ptr<PrivateKeyPassphraseHandler> oldPassphrase;
    std::unique_ptr<InvalidCertificateHandler> oldCertificate;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        oldPassphrase = std::exchange(_pClientPassphraseHandler, std::move(pPassphraseHandler));
        oldCertificate = std::exchange(_pClientCertificateHandler, std::move(pCertificateHandler));
        _pDefaultClientContext = std::move(pContext);
    }
    retire(oldPassphrase, oldCertificate);
}

void SSLManager::initializeServer(std::unique_ptr<PrivateKeyPassphraseHandler> pPassphraseHandler,
                                  std::unique_ptr<InvalidCertificateHandler> pCertificateHandler, Context::Ptr pContext)
{
    std::unique_ptr<PrivateKeyPassphraseHandler> oldPassphrase;
    std::unique_ptr<InvalidCertificateHandler> oldCertificate;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        oldPassphrase = std::exchange(_pServerPassphraseHandler, std::move(pPassphraseHandler));
        oldCertificate = std::exchange(_pServerCertificateHandler, std::move(pCertificateHandler));
        _pDefaultServerContext = std::move(pContext);
    }
    retire(oldPassphrase, oldCertificate);
}

Context::Ptr SSLManager::defaultClientContext()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_pDefaultClientContext) {
        throw SSLException("No default client context: the program must install one before it opens a TLS connection");
    }
    return _pDefaultClientContext;
}

Context::Ptr SSLManager::defaultServerContext()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_pDefaultServerContext) {
        throw SSLException("No default server context: the program must install one before it accepts a TLS connection");
    }
    return _pDefaultServerContext;
}

void SSLManager::shutdown()
{
    std::unique_ptr<InvalidCertificateHandler> handlers[2];
    std::unique_ptr<PrivateKeyPassphraseHandler> passphrases[2];
    {
        std::lock_guard<std::mutex> lock(_mutex);
        handlers[0] = std::move(_pClientCertificateHandler);
        handlers[1] = std::move(_pServerCertificateHandler);
        passphrases[0] = std::move(_pClientPassphraseHandler);
        passphrases[1] = std::move(_pServerPassphraseHandler);
        _pDefaultClientContext.reset();
        _pDefaultServerContext.reset();
    }
    retire(handlers[0], handlers[1], passphrases[0], passphrases[1]);
    ClientVerificationError.clear();
    ServerVerificationError.clear();
    PrivateKeyPassphraseRequired.clear();
}

std::unique_ptr<InvalidCertificateHandler> SSLManager::createCertificateHandler(const std::string& name, bool server)
{
    if (name == "AcceptCertificateHandler") return std::make_unique<AcceptCertificateHandler>(server);
    if (name == "RejectCertificateHandler") return std::make_unique<RejectCertificateHandler>(server);
    if (name == "ConsoleCertificateHandler") return std::make_unique<ConsoleCertificateHandler>(server);
    throw NotFoundException("No certificate handler named " + name);
}

bool SSLManager::offerInvalidCertificate(bool server, VerificationErrorArgs& args)
{
    std::shared_lock<std::shared_mutex> lock(_delivery);
    (server ? ServerVerificationError : ClientVerificationError).notify(this, args);
    return args.getIgnoreError();
}

} // namespace Tovra::Net

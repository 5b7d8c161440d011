/*
 * Registers an instantiator for the "https" scheme with the default session factory; each session
 * it creates gets a context and the factory's proxy settings.
 */
#include "Tovra/HTTPSSessionInstantiator.h"

#include "Tovra/Exception.h"
#include "Tovra/HTTPSClientSession.h"
#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/SSLManager.h"
#include "Tovra/URI.h"

namespace Tovra::Net {

std::unique_ptr<HTTPClientSession> HTTPSSessionInstantiator::createClientSession(const URI& uri)
{
    tovra_assert(uri.getScheme() == "https");
    // The instantiator's own context wins; otherwise the manager's default client context is used,
    // which throws SSLException when none has been installed.
    Context::Ptr pContext = _pContext ? _pContext : SSLManager::instance().defaultClientContext();
    auto session = std::make_unique<HTTPSClientSession>(uri.getHost(), uri.getPort(), pContext);
    applyProxyConfig(*session);
    return session;
}

void HTTPSSessionInstantiator::registerInstantiator()
{
    // Constructing the manager first initializes the TLS library and sets the secure-proxy session
    // factory before any https session exists.
    SSLManager::instance();
    HTTPSessionFactory::defaultFactory().registerProtocol("https", new HTTPSSessionInstantiator);
}

void HTTPSSessionInstantiator::unregisterInstantiator()
{
    HTTPSessionFactory::defaultFactory().unregisterProtocol("https");
}

} // namespace Tovra::Net

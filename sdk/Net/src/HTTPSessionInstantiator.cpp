/*
 * Creates plain HTTP client sessions for the host and port of a URI and applies the proxy settings
 * the factory has pushed into it. registerInstantiator and unregisterInstantiator add and remove
 * it as the "http" scheme of the default factory.
 */
#include "Tovra/HTTPSessionInstantiator.h"

#include "Tovra/HTTPSessionFactory.h"
#include "Tovra/URI.h"

namespace Tovra::Net {

std::unique_ptr<HTTPClientSession> HTTPSessionInstantiator::createClientSession(const URI& uri)
{
    tovra_assert(uri.getScheme() == "http");
    auto session = std::make_unique<HTTPClientSession>(uri.getHost(), uri.getPort());
    applyProxyConfig(*session);
    return session;
}

void HTTPSessionInstantiator::applyProxyConfig(HTTPClientSession& session) const
{
    // An empty proxy host leaves the session connecting directly.
    if (!_proxyConfig.host.empty()) session.setProxyConfig(_proxyConfig);
}

void HTTPSessionInstantiator::registerInstantiator()
{
    // The factory takes ownership of the new object.
    HTTPSessionFactory::defaultFactory().registerProtocol("http", new HTTPSessionInstantiator);
}

void HTTPSessionInstantiator::unregisterInstantiator()
{
    HTTPSessionFactory::defaultFactory().unregisterProtocol("http");
}

} // namespace Tovra::Net

// Creates HTTPS client sessions for HTTPSessionFactory, for the scheme "https".
#pragma once

#include "Tovra/Context.h"
#include "Tovra/HTTPSessionInstantiator.h"

namespace Tovra::Net {

class HTTPSSessionInstantiator : public HTTPSessionInstantiator {
public:
    HTTPSSessionInstantiator() = default;
    explicit HTTPSSessionInstantiator(Context::Ptr pContext) : _pContext(std::move(pContext)) {}

    // An HTTPSClientSession for the URI's host and port, with the instantiator's context or else
    // the default client context; the proxy configuration is copied when its host is set. The
    // scheme must be "https" (assertion).
    std::unique_ptr<HTTPClientSession> createClientSession(const URI& uri) override;

    // Registers one instance for "https" with the default factory (initialising the TLS library
    // through SSLManager::instance first), or unregisters it.
    static void registerInstantiator();
    static void unregisterInstantiator();

private:
    Context::Ptr _pContext;
};

} // namespace Tovra::Net

// Creates client sessions for one URI scheme on behalf of HTTPSessionFactory; this one for
// "http". Derived classes serve other schemes.
#pragma once

#include "Tovra/HTTPClientSession.h"
#include "Tovra/ProxyConfig.h"

#include <memory>

namespace Tovra {
class URI;
}

namespace Tovra::Net {

class HTTPSessionInstantiator {
public:
    HTTPSessionInstantiator() = default;
    virtual ~HTTPSessionInstantiator() = default;

    // A new session for the URI's host and port; the instantiator's proxy configuration is
    // copied into it when its host is set. The scheme must be "http" (assertion).
    virtual std::unique_ptr<HTTPClientSession> createClientSession(const URI& uri);

    // Registers one instance for "http" with the default factory, or unregisters it.
    static void registerInstantiator();
    static void unregisterInstantiator();

    void setProxyConfig(const ProxyConfig& config) { _proxyConfig = config; }
    const ProxyConfig& getProxyConfig() const { return _proxyConfig; }

protected:
    // Copies the proxy configuration into session when its host is set.
    void applyProxyConfig(HTTPClientSession& session) const;

private:
    ProxyConfig _proxyConfig;
};

} // namespace Tovra::Net

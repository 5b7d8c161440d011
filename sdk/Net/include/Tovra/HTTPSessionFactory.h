// The process-wide registry that turns a URI into a client session by its scheme.
// All operations are serialised by the factory's mutex.
#pragma once

#include "Tovra/HTTPClientSession.h"
#include "Tovra/Mutex.h"
#include "Tovra/ProxyConfig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Tovra {
class URI;
}

namespace Tovra::Net {

class HTTPSessionInstantiator;

class HTTPSessionFactory {
public:
    HTTPSessionFactory();
    ~HTTPSessionFactory();
    HTTPSessionFactory(const HTTPSessionFactory&) = delete;
    HTTPSessionFactory& operator=(const HTTPSessionFactory&) = delete;

    // The process-wide factory, created on first use.
    static HTTPSessionFactory& defaultFactory();

    // Takes ownership of pIn (assertion "pIn"). A scheme registered before keeps its first
    // instantiator: its count goes up and pIn is deleted.
    void registerProtocol(const std::string& scheme, HTTPSessionInstantiator* pIn);
    // Counts a registration down and deletes the instantiator at zero. NotFoundException "No
    // HTTPSessionInstantiator registered for" with the scheme when there is none.
    void unregisterProtocol(const std::string& scheme);
    bool supportsProtocol(const std::string& scheme);

    void setProxy(const std::string& host, std::uint16_t port);
    void setProxyCredentials(const std::string& username, const std::string& password);
    void setProxyConfig(const ProxyConfig& config);
    ProxyConfig proxyConfig();

    // A new session for uri, made by the scheme's instantiator after the factory's proxy
    // configuration was copied into it. UnknownURISchemeException "Relative URIs are not
    // supported by HTTPSessionFactory." for a relative URI, or with the scheme when none is
    // registered for it.
    std::unique_ptr<HTTPClientSession> createClientSession(const URI& uri);

private:
    struct Registration {
        std::unique_ptr<HTTPSessionInstantiator> instantiator;
        int count = 0;
    };

    std::map<std::string, Registration> _instantiators;
    ProxyConfig _proxyConfig;
    FastMutex _mutex;
};

} // namespace Tovra::Net

/*
 * Maps URI schemes to session instantiators and hands out client sessions for absolute URIs, with
 * one process-wide instance reached through defaultFactory. Each scheme keeps one instantiator and
 * a registration count, so a scheme registered twice must be unregistered twice before it
 * disappears. A single mutex guards both the map and the proxy settings. createClientSession
 * copies the current proxy settings into the chosen instantiator just before that instantiator
 * creates the session.
 */
#include "Tovra/HTTPSessionFactory.h"

#include "Tovra/HTTPSessionInstantiator.h"
#include "Tovra/URI.h"

namespace Tovra::Net {

HTTPSessionFactory::HTTPSessionFactory() = default;

HTTPSessionFactory::~HTTPSessionFactory() = default;

HTTPSessionFactory& HTTPSessionFactory::defaultFactory()
{
    // A function-local static: it is built on first use, and C++ makes that construction
    // thread-safe.
    static HTTPSessionFactory factory;
    return factory;
}

void HTTPSessionFactory::registerProtocol(const std::string& scheme, HTTPSessionInstantiator* pIn)
{
    tovra_assert(pIn);
    // Ownership is taken before the lock, so pIn is freed even when the map insertion throws. A
    // duplicate is deleted when this scope ends, after the lock has been released.
    std::unique_ptr<HTTPSessionInstantiator> instantiator(pIn);
    ScopedLock<FastMutex> lock(_mutex);
    Registration& reg = _instantiators[scheme];
    // Only the first instantiator of a scheme is kept; later registrations just raise the count.
    if (!reg.instantiator) reg.instantiator = std::move(instantiator);
    ++reg.count;
}

void HTTPSessionFactory::unregisterProtocol(const std::string& scheme)
{
    ScopedLock<FastMutex> lock(_mutex);
    auto it = _instantiators.find(scheme);
    if (it == _instantiators.end()) throw NotFoundException("No HTTPSessionInstantiator registered for", scheme);
    // Example: after two registrations of "http", the second call here drops the count to 0,
    // erases the entry and destroys its instantiator.
    if (--it->second.count == 0) _instantiators.erase(it);
}

bool HTTPSessionFactory::supportsProtocol(const std::string& scheme)
{
    ScopedLock<FastMutex> lock(_mutex);
    return _instantiators.find(scheme) != _instantiators.end();
}

void HTTPSessionFactory::setProxy(const std::string& host, std::uint16_t port)
{
    ScopedLock<FastMutex> lock(_mutex);
    _proxyConfig.host = host;
    _proxyConfig.port = port;
}

void HTTPSessionFactory::setProxyCredentials(const std::string& username, const std::string& password)
{
    ScopedLock<FastMutex> lock(_mutex);
    _proxyConfig.username = username;
    _proxyConfig.password = password;
}

void HTTPSessionFactory::setProxyConfig(const ProxyConfig& config)
{
    ScopedLock<FastMutex> lock(_mutex);
    _proxyConfig = config;
}

ProxyConfig HTTPSessionFactory::proxyConfig()
{
    ScopedLock<FastMutex> lock(_mutex);
    return _proxyConfig;
}

std::unique_ptr<HTTPClientSession> HTTPSessionFactory::createClientSession(const URI& uri)
{
    ScopedLock<FastMutex> lock(_mutex);
    if (uri.isRelative()) throw UnknownURISchemeException("Relative URIs are not supported by HTTPSessionFactory.");
    auto it = _instantiators.find(uri.getScheme());
    if (it == _instantiators.end()) throw UnknownURISchemeException(uri.getScheme());
    // The shared instantiator is updated under the lock on every call, so a change to the proxy
    // settings affects only sessions created afterwards.
    it->second.instantiator->setProxyConfig(_proxyConfig);
    return it->second.instantiator->createClientSession(uri);
}

} // namespace Tovra::Net

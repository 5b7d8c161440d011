/*
 * Holds named channel and formatter instances, shared by reference, for configuration to refer to;
 * lookups throw NotFoundException for unknown names. Registering an existing name replaces the
 * instance. Every removal moves the old reference to a local object that is released only after
 * the mutex is unlocked, since releasing the last reference runs the destructor.
 */
#include "Tovra/LoggingRegistry.h"

#include "Tovra/Exception.h"

#include <vector>

namespace Tovra {

Channel::Ptr LoggingRegistry::channelForName(const std::string& name) const
{
    ScopedLock<FastMutex> lock(_mutex);
    auto it = _channels.find(name);
    if (it == _channels.end()) throw NotFoundException("logging channel", name);
    return it->second;
}

Formatter::Ptr LoggingRegistry::formatterForName(const std::string& name) const
{
    ScopedLock<FastMutex> lock(_mutex);
    auto it = _formatters.find(name);
    if (it == _formatters.end()) throw NotFoundException("logging formatter", name);
    return it->second;
}

void LoggingRegistry::registerChannel(const std::string& name, Channel::Ptr pChannel)
{
    ScopedLock<FastMutex> lock(_mutex);
    // The swap leaves any previous channel in the parameter, which is released on return, after
    // the lock.
    _channels[name].swap(pChannel);
}

void LoggingRegistry::registerFormatter(const std::string& name, Formatter::Ptr pFormatter)
{
    ScopedLock<FastMutex> lock(_mutex);
    _formatters[name].swap(pFormatter);
}

void LoggingRegistry::unregisterChannel(const std::string& name)
{
    // Declared before the lock so that it is destroyed after the lock is released.
    Channel::Ptr pOld;
    ScopedLock<FastMutex> lock(_mutex);
    if (auto it = _channels.find(name); it != _channels.end()) {
        pOld.swap(it->second);
        _channels.erase(it);
    }
}

void LoggingRegistry::unregisterFormatter(const std::string& name)
{
    Formatter::Ptr pOld;
    ScopedLock<FastMutex> lock(_mutex);
    if (auto it = _formatters.find(name); it != _formatters.end()) {
        pOld.swap(it->second);
        _formatters.erase(it);
    }
}

void LoggingRegistry::clear()
{
    // Released after the lock: a channel's destructor may log or consult the registry.
    std::vector<AutoPtr<RefCountedObject>> released;
    ScopedLock<FastMutex> lock(_mutex);
    // duplicate() adds a reference for the vector, so clearing the maps does not release the
    // objects.
    for (auto& [name, pChannel] : _channels) released.emplace_back(pChannel.duplicate());
    for (auto& [name, pFormatter] : _formatters) released.emplace_back(pFormatter.duplicate());
    _channels.clear();
    _formatters.clear();
}

LoggingRegistry& LoggingRegistry::defaultRegistry()
{
    static LoggingRegistry* registry = new LoggingRegistry; // outlives loggers that refer to it
    return *registry;
}

} // namespace Tovra

/*
 * Forwards every logged message to each listed channel in the order added, with one mutex guarding
 * the list; setProperty adds channels by name from the default logging registry.
 */
#include "Tovra/SplitterChannel.h"

#include "Tovra/LoggingRegistry.h"
#include "Tovra/String.h"

namespace Tovra {

void SplitterChannel::addChannel(Channel::Ptr pChannel)
{
    ScopedLock<FastMutex> lock(_mutex);
    _channels.push_back(std::move(pChannel));
}

void SplitterChannel::removeChannel(const Channel::Ptr& pChannel)
{
    // Declared before the lock, so it is destroyed after the lock is released: the removed
    // channels' references are dropped while the mutex is no longer held.
    std::vector<Channel::Ptr> removed;
    ScopedLock<FastMutex> lock(_mutex);
    std::erase_if(_channels, [&](Channel::Ptr& p) {
        if (p != pChannel) return false;
        removed.push_back(p);
        return true;
    });
}

int SplitterChannel::count() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return int(_channels.size());
}

void SplitterChannel::setProperty(const std::string& name, const std::string& value)
{
    // Any name starting with "channel" qualifies; its value is split on ',' or ';', trimmed, and
    // empty names are skipped.
    if (name.size() < 7 || name.compare(0, 7, "channel") != 0) {
        Channel::setProperty(name, value);
        return;
    }
    for (const std::string& channelName : split(value, ",;", true))
        addChannel(LoggingRegistry::defaultRegistry().channelForName(channelName));
}

void SplitterChannel::log(const Message& msg)
{
    ScopedLock<FastMutex> lock(_mutex);
    for (auto& pChannel : _channels) pChannel->log(msg);
}

} // namespace Tovra

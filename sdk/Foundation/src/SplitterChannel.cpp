#include "Tovra/SplitterChannel.h"

#include "Tovra/LoggingRegistry.h"

namespace Tovra {

void SplitterChannel::addChannel(Channel::Ptr pChannel)
{
    ScopedLock<FastMutex> lock(_mutex);
    _channels.push_back(std::move(pChannel));
}

void SplitterChannel::removeChannel(const Channel::Ptr& pChannel)
{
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
    if (name.size() < 7 || name.compare(0, 7, "channel") != 0) {
        Channel::setProperty(name, value);
        return;
    }
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find_first_of(",;", start);
        if (end == std::string::npos) end = value.size();
        const std::size_t first = value.find_first_not_of(" \t", start);
        if (first < end) {
            const std::size_t last = value.find_last_not_of(" \t", end - 1);
            addChannel(LoggingRegistry::defaultRegistry().channelForName(value.substr(first, last - first + 1)));
        }
        start = end + 1;
    }
}

void SplitterChannel::log(const Message& msg)
{
    ScopedLock<FastMutex> lock(_mutex);
    for (auto& pChannel : _channels) pChannel->log(msg);
}

} // namespace Tovra

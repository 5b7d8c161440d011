// Passes every message to each of its channels in the order they were added.
//
// Property: any name of at least seven characters beginning with "channel" ("channel",
// "channels", "channel2", ...): a list of registered channel names separated by "," or ";",
// each appended (NotFoundException for a name the LoggingRegistry does not know; the names
// before it stay appended). Thread-safe: the list is guarded by the splitter's mutex, which is
// also held while logging, so channels see messages in one order.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Mutex.h"

#include <vector>

namespace Tovra {

class SplitterChannel : public Channel {
public:
    using Ptr = AutoPtr<SplitterChannel>;

    SplitterChannel() = default;

    void addChannel(Channel::Ptr pChannel);
    // Removes every occurrence of the channel.
    void removeChannel(const Channel::Ptr& pChannel);
    int count() const;

    void setProperty(const std::string& name, const std::string& value) override;
    void log(const Message& msg) override;

protected:
    ~SplitterChannel() override = default;

private:
    mutable FastMutex _mutex;
    std::vector<Channel::Ptr> _channels;
};

} // namespace Tovra

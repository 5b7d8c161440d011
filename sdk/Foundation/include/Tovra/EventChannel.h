// Fires messageLogged with every message it receives, on the logging thread. Delegates run
// while the caller of log() waits; exceptions from a delegate reach that caller.
#pragma once

#include "Tovra/BasicEvent.h"
#include "Tovra/Channel.h"

namespace Tovra {

class EventChannel : public Channel {
public:
    using Ptr = AutoPtr<EventChannel>;

    EventChannel() = default;
    void log(const Message& msg) override;

    BasicEvent<const Message> messageLogged;

protected:
    ~EventChannel() override = default;
};

} // namespace Tovra

// Writes each message's text and a newline to the standard log stream (std::clog), flushed.
// All ConsoleChannel objects share one process-wide mutex, so lines never interleave.
// The application object creates it directly; the factory's "ConsoleChannel" is the platform
// console channel (WindowsConsoleChannel).
#pragma once

#include "Tovra/Channel.h"

namespace Tovra {

class ConsoleChannel : public Channel {
public:
    using Ptr = AutoPtr<ConsoleChannel>;

    ConsoleChannel() = default;
    void log(const Message& msg) override;

protected:
    ~ConsoleChannel() override = default;
};

} // namespace Tovra

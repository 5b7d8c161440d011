// Discards every message; the channel of a logger that should stay silent.
#pragma once

#include "Tovra/Channel.h"

namespace Tovra {

class NullChannel : public Channel {
public:
    using Ptr = AutoPtr<NullChannel>;

    NullChannel() = default;
    void log(const Message&) override {}

protected:
    ~NullChannel() override = default;
};

} // namespace Tovra

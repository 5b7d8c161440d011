// A destination for log messages. Channels are reference counted and do their own locking:
// log() may be called from any thread. Write failures propagate to the caller of log().
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/Configurable.h"
#include "Tovra/Message.h"
#include "Tovra/RefCountedObject.h"

namespace Tovra {

class Channel : public Configurable, public RefCountedObject {
public:
    using Ptr = AutoPtr<Channel>;

    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;
    virtual void open() {}
    virtual void close() {}
    virtual void log(const Message& msg) = 0;

protected:
    ~Channel() override = default;
};

} // namespace Tovra

// Turns a message into the text a channel writes.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/Configurable.h"
#include "Tovra/Message.h"
#include "Tovra/RefCountedObject.h"

#include <string>

namespace Tovra {

class Formatter : public Configurable, public RefCountedObject {
public:
    using Ptr = AutoPtr<Formatter>;

    void setProperty(const std::string& name, const std::string& value) override;
    std::string getProperty(const std::string& name) const override;
    // Appends the formatted message to text.
    virtual void format(const Message& msg, std::string& text) = 0;

protected:
    ~Formatter() override = default;
};

} // namespace Tovra

// A reference-counted message passed between threads through a NotificationQueue.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"

#include <string>

namespace Tovra {

class Notification : public RefCountedObject {
public:
    using Ptr = AutoPtr<Notification>;
    // The class's type name unless a subclass names itself.
    virtual std::string name() const;

protected:
    ~Notification() override = default;
};

} // namespace Tovra

// A part of an application that is initialised before the application's main and
// uninitialised after it (Application::initialize / uninitialize drive these calls).
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"

namespace Tovra::Util {

class Application;
class OptionSet;

class Subsystem : public RefCountedObject {
public:
    using Ptr = AutoPtr<Subsystem>;

    // A fixed display name, used in the application's debug log.
    virtual const char* name() const = 0;

protected:
    friend class Application;

    Subsystem() = default;
    ~Subsystem() override = default;

    // Exceptions propagate to Application::run, which logs them and ends with exit code 78.
    virtual void initialize(Application& app) = 0;
    virtual void uninitialize() = 0;
    // Default: uninitialize, then initialize.
    virtual void reinitialize(Application& app);
    // Called during command-line parsing, before any argument is processed. Default: nothing.
    virtual void declareOptions(OptionSet& options);
};

} // namespace Tovra::Util

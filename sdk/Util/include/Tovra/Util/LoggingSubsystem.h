// The subsystem that configures logging from the application's configuration ("logging.*"
// keys, see LoggingConfigurator) when the application initialises, and then makes the logger
// named by "application.logger" (default "Application") the application's logger.
#pragma once

#include "Tovra/Util/Subsystem.h"

namespace Tovra::Util {

class LoggingSubsystem : public Subsystem {
public:
    LoggingSubsystem() = default;

    // "Logging Subsystem".
    const char* name() const override;

protected:
    ~LoggingSubsystem() override = default;

    // Configuration errors propagate (the application then ends with EXIT_CONFIG).
    void initialize(Application& app) override;
    // Nothing: loggers and channels live until process exit.
    void uninitialize() override;
};

} // namespace Tovra::Util

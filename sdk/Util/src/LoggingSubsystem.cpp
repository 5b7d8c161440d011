/*
 * Configures logging from the application's configuration at initialization and makes the logger
 * named by "application.logger", or "Application" by default, the application's logger;
 * uninitialization does nothing.
 */
#include "Tovra/Util/LoggingSubsystem.h"

#include "Tovra/Logger.h"
#include "Tovra/Util/Application.h"
#include "Tovra/Util/LoggingConfigurator.h"

namespace Tovra::Util {

const char* LoggingSubsystem::name() const { return "Logging Subsystem"; }

void LoggingSubsystem::initialize(Application& app)
{
    LoggingConfigurator configurator;
    configurator.configure(AbstractConfiguration::Ptr(&app.config(), true));
    app.setLogger(Logger::get(app.config().getString("application.logger", "Application")));
}

void LoggingSubsystem::uninitialize() {}

} // namespace Tovra::Util

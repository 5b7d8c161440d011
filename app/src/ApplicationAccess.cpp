/*
 * Each accessor tries the running application first and turns a NullPointerException from
 * Application::instance() into the fallback, so callers work without an application object.
 */
#include "ApplicationAccess.h"

#include "Tovra/Exception.h"
#include "Tovra/Util/Application.h"

namespace Quorvex {

Tovra::Logger& applicationLogger()
{
    try {
        return Tovra::Util::Application::instance().logger();
    } catch (const Tovra::NullPointerException&) {
        return Tovra::Logger::get("Application");
    }
}

std::string applicationConfigString(const std::string& key, const std::string& defaultValue)
{
    try {
        // Other exceptions from the configuration still reach the caller.
        return Tovra::Util::Application::instance().config().getString(key, defaultValue);
    } catch (const Tovra::NullPointerException&) {
        return defaultValue;
    }
}

} // namespace Quorvex

// What the dialogs need of the application object, for when there is none (tests, or a dialog
// shown before the application was built): its logger, else the logger "Application"; its
// configuration, else the default.
#pragma once

#include "Tovra/Logger.h"

#include <string>

namespace Quorvex {

Tovra::Logger& applicationLogger();
std::string applicationConfigString(const std::string& key, const std::string& defaultValue);

} // namespace Quorvex

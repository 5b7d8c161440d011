// Linux: the defaults are compiled in, as the build generated them from the properties file.
#include "GeneratedResources.h"
#include "Resources.h"

namespace Quorvex {

std::string builtInDefaults()
{
    return std::string(builtInDefaultsText, builtInDefaultsTextSize);
}

} // namespace Quorvex

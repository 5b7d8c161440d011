// Win32: the system proxy settings are the per-user Internet settings of the registry.
#include "SystemProxy.h"

#include "Tovra/Util/WinRegistryConfiguration.h"

namespace Quorvex {

Tovra::Util::AbstractConfiguration::Ptr openInternetSettings()
{
    return new Tovra::Util::WinRegistryConfiguration(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
}

} // namespace Quorvex

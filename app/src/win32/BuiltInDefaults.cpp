// Windows: the defaults are resource 384/130 of the running executable.
#include "Resources.h"
#include "resource.h"

#include "Tovra/Exception.h"

#include <windows.h>

namespace Quorvex {

std::string builtInDefaults()
{
    HMODULE hModule = GetModuleHandleW(nullptr);
    tovra_assert(hModule);
    HRSRC hRes = FindResourceW(hModule, MAKEINTRESOURCEW(IDR_DEFAULTS), MAKEINTRESOURCEW(IDR_DEFAULTS_TYPE));
    tovra_assert(hRes);
    HGLOBAL hData = LoadResource(hModule, hRes);
    tovra_assert(hData);
    // A loaded resource stays mapped as long as the module: nothing to free.
    const char* bytes = static_cast<const char*>(LockResource(hData));
    DWORD size = SizeofResource(hModule, hRes);
    return bytes && size ? std::string(bytes, size) : std::string();
}

} // namespace Quorvex

// Win32: the executable's path from GetModuleFileNameW; "/" options, "\" separator.
#include "ApplicationPlatform.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

namespace Tovra::Util::ApplicationPlatform {

std::string executablePath()
{
    wchar_t buffer[1024];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, DWORD(sizeof(buffer) / sizeof(buffer[0])));
    // A result equal to the buffer size means the path was cut off, not that it fits.
    if (n == 0 || n >= sizeof(buffer) / sizeof(buffer[0]))
        throw SystemException("Cannot get application file name.", int(::GetLastError()));
    return UnicodeConverter::fromWide(std::wstring(buffer, n));
}

char separator() { return '\\'; }

bool unixStyleOptions() { return false; }

} // namespace Tovra::Util::ApplicationPlatform

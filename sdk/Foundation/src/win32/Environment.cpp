// Win32: machine facts from the kernel's computer-name calls.
#include "Tovra/Environment.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

namespace Tovra::Environment {

std::string nodeName()
{
    // Room for exactly the NetBIOS name length plus the terminator: a longer DNS host name
    // makes the call fail, which callers see as the documented exception.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) throw SystemException("Cannot get computer name", int(::GetLastError()));
    return UnicodeConverter::fromWide(std::wstring(name, size));
}

} // namespace Tovra::Environment

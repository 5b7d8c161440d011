// Win32: machine facts from the kernel's computer-name calls, environment variables from the
// process environment block.
#include "Tovra/Environment.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

namespace Tovra::Environment {

using UnicodeConverter::fromWide;
using UnicodeConverter::toWide;

std::string executablePath()
{
    // A result that fills the buffer may be cut off (long paths reach 32,767 units), so the
    // buffer grows until the path fits.
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
        std::wstring buffer(size, L'\0');
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
        if (n == 0) throw SystemException("Cannot get application file name.", int(::GetLastError()));
        if (n < size) return fromWide(buffer.substr(0, n));
    }
    throw SystemException("Cannot get application file name.", int(ERROR_INSUFFICIENT_BUFFER));
}

namespace {

bool variable(const std::string& name, std::string& value)
{
    const std::wstring wname = toWide(name);
    std::wstring buf(256, L'\0');
    // The result counts the terminator only when the buffer was too small; the variable may also
    // grow between two calls, hence the loop.
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD len = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), DWORD(buf.size()));
        if (len == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
            value.clear();
            return true;
        }
        if (len < buf.size()) {
            value = fromWide(std::wstring(buf.data(), len));
            return true;
        }
        buf.resize(len);
    }
}

} // namespace

void unset(const std::string& name)
{
    // The C runtime keeps a copy of its own, which getenv reads: both must forget the variable.
    ::SetEnvironmentVariableW(toWide(name).c_str(), nullptr);
    ::_putenv_s(name.c_str(), "");
}

std::string nodeName()
{
    // Room for exactly the NetBIOS name length plus the terminator: a longer DNS host name
    // makes the call fail, which callers see as the documented exception.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) throw SystemException("Cannot get computer name", int(::GetLastError()));
    return fromWide(std::wstring(name, size));
}

bool has(const std::string& name)
{
    std::string value;
    return variable(name, value);
}

std::string get(const std::string& name)
{
    std::string value;
    if (!variable(name, value)) throw NotFoundException(name);
    return value;
}

std::string get(const std::string& name, const std::string& defaultValue)
{
    std::string value;
    return variable(name, value) ? value : defaultValue;
}

std::string expand(const std::string& text)
{
    // One call with the largest buffer an environment string can have; a result that needs all
    // of it may have been cut, so it is treated like a failure.
    constexpr DWORD capacity = 32767;
    std::wstring buf(capacity, L'\0');
    const DWORD needed = ::ExpandEnvironmentStringsW(toWide(text).c_str(), buf.data(), capacity);
    if (needed == 0 || needed >= capacity - 1) return text;
    return fromWide(std::wstring(buf.data(), needed - 1));
}

} // namespace Tovra::Environment

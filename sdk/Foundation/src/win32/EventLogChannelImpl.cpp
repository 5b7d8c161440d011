// Win32: the event log through the registry and the event source calls.
#include "Tovra/EventLogChannel.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

namespace Tovra {

namespace {

// Every event is reported under this one id; the message text travels as its single insertion
// string.
constexpr DWORD EVENT_ID = 4096;
// Written to the registry only when the source's key is newly created.
constexpr DWORD CATEGORY_COUNT = 8;
constexpr DWORD TYPES_SUPPORTED = 7;

// The message file's full path, or empty when the system's library search cannot load it.
std::wstring findMessageFile()
{
    // The library is loaded only to learn its full path, and is freed again at once.
    HMODULE hModule = ::LoadLibraryW(L"TovraMsg.dll");
    if (!hModule) return {};
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(hModule, path, MAX_PATH);
    ::FreeLibrary(hModule);
    // A length of MAX_PATH may mean a cut-off path, so it yields empty, like a failure.
    return n > 0 && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

// The size counts the terminating null and is in bytes; failures are ignored.
void setString(HKEY hKey, const wchar_t* name, const std::wstring& value)
{
    ::RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     DWORD((value.size() + 1) * sizeof(wchar_t)));
}

void setDword(HKEY hKey, const wchar_t* name, DWORD value)
{
    ::RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Without rights to create the key, events are still reported, only without message texts
// from the library; so a failure here is not an error.
void setUpRegistry(const std::string& logFile, const std::string& source)
{
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + UnicodeConverter::toWide(logFile) +
                             L"\\" + UnicodeConverter::toWide(source);
    HKEY hKey;
    DWORD disposition;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &hKey, &disposition) != ERROR_SUCCESS)
        return;
    // An existing key is left untouched. A new key gets no values when the message file cannot be
    // found.
    if (disposition == REG_CREATED_NEW_KEY) {
        const std::wstring path = findMessageFile();
        if (!path.empty()) {
            setString(hKey, L"CategoryMessageFile", path);
            setString(hKey, L"EventMessageFile", path);
            setDword(hKey, L"CategoryCount", CATEGORY_COUNT);
            setDword(hKey, L"TypesSupported", TYPES_SUPPORTED);
        }
    }
    ::RegCloseKey(hKey);
}

WORD eventType(int prio)
{
    // Priorities from PRIO_WARNING through PRIO_NOTICE become warnings, PRIO_INFORMATION through
    // PRIO_TRACE information; any other value, including ones outside both ranges, becomes an
    // error.
    if (prio >= Message::PRIO_WARNING && prio <= Message::PRIO_NOTICE) return EVENTLOG_WARNING_TYPE;
    if (prio >= Message::PRIO_INFORMATION && prio <= Message::PRIO_TRACE) return EVENTLOG_INFORMATION_TYPE;
    return EVENTLOG_ERROR_TYPE;
}

} // namespace

void EventLogChannel::openImpl()
{
    setUpRegistry(_logFile, _name);
    const std::wstring host = UnicodeConverter::toWide(_host);
    // An empty host passes null, which means the local machine.
    HANDLE h = ::RegisterEventSourceW(host.empty() ? nullptr : host.c_str(), UnicodeConverter::toWide(_name).c_str());
    // On failure, neither _h nor _openedName is changed.
    if (!h) throw SystemException("cannot register event source", int(::GetLastError()));
    _h = h;
    _openedName = _name;
}

void EventLogChannel::closeImpl()
{
    ::DeregisterEventSource(static_cast<HANDLE>(_h));
    _h = nullptr;
}

void EventLogChannel::logImpl(const Message& msg)
{
    const std::wstring text = UnicodeConverter::toWide(msg.getText());
    const wchar_t* strings[] = {text.c_str()};
    ::ReportEventW(static_cast<HANDLE>(_h), eventType(msg.getPriority()), WORD(msg.getPriority()), EVENT_ID,
                   nullptr, 1, 0, strings, nullptr);
}

std::string EventLogChannel::defaultSourceName()
{
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH may be cut off, so it gives an empty name. Without a separator, npos +
    // 1 is 0 and the whole name is kept.
    std::wstring name(path, n < MAX_PATH ? n : 0);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::size_t dot = name.rfind(L'.');
    // For example, "C:\apps\tool.exe" becomes "tool". A leading dot is kept, so ".tool" stays
    // whole.
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return UnicodeConverter::fromWide(name);
}

} // namespace Tovra

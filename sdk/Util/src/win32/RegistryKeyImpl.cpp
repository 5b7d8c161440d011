// Win32: RegistryKeyImpl over the registry API. Only registry calls and their error codes here.
#include "RegistryKeyImpl.h"

#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

namespace Tovra::Util {

using UnicodeConverter::fromWide;
using UnicodeConverter::toWide;

namespace {

HKEY rootHandle(const std::string& name)
{
    // Names must match exactly; any other name maps to HKEY_PERFORMANCE_DATA.
    if (name == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
    if (name == "HKEY_CURRENT_CONFIG") return HKEY_CURRENT_CONFIG;
    if (name == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (name == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    if (name == "HKEY_USERS") return HKEY_USERS;
    return HKEY_PERFORMANCE_DATA;
}

constexpr REGSAM readAccess = KEY_READ;                                     // 0x20019
constexpr REGSAM writeAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE; // 0x2001F

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// Looked up at run time because systems before 64-bit views lack it; its absence falls back to
// the plain call, which then deletes in the default view.
RegDeleteKeyExWFn findRegDeleteKeyEx()
{
    // The loaded module is used when present; the library is loaded only if it is not, and a null
    // result makes deleteKey use RegDeleteKeyW.
    HMODULE advapi = ::GetModuleHandleW(L"ADVAPI32.DLL");
    if (!advapi) advapi = ::LoadLibraryW(L"ADVAPI32.DLL");
    if (!advapi) return nullptr;
    return reinterpret_cast<RegDeleteKeyExWFn>(reinterpret_cast<void*>(::GetProcAddress(advapi, "RegDeleteKeyExW")));
}

} // namespace

// root is fixed in the constructor; a null handle means "closed", and open, close and exists keep
// that rule so close never releases a handle twice.
struct RegistryKeyImpl::State {
    HKEY root;
    HKEY handle = nullptr;
};

RegistryKeyImpl::RegistryKeyImpl(const std::string& rootName, const std::string& subKey, bool readOnly,
                                 unsigned long extraSam)
    : _rootName(rootName), _subKey(subKey), _readOnly(readOnly), _extraSam(extraSam),
      _state(new State{rootHandle(rootName)})
{
}

// Releases the handle if one is still open.
RegistryKeyImpl::~RegistryKeyImpl() { close(); }

void RegistryKeyImpl::open()
{
    // Opening is done once; while a handle is held, further calls return at once.
    if (_state->handle) return;
    const std::wstring subKey = toWide(_subKey);
    if (_readOnly) {
        const LONG rc = ::RegOpenKeyExW(_state->root, subKey.c_str(), 0, readAccess | _extraSam, &_state->handle);
        if (rc != ERROR_SUCCESS) {
            // Resetting to null lets a later call retry and keeps close from releasing a value the
            // failed call left behind.
            _state->handle = nullptr;
            throw NotFoundException("Cannot open registry key", keyName(), int(rc));
        }
    } else {
        // Creates the key when it is missing, so opening a writable key always leaves it in the
        // registry.
        const LONG rc = ::RegCreateKeyExW(_state->root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          writeAccess | _extraSam, nullptr, &_state->handle, nullptr);
        if (rc != ERROR_SUCCESS) {
            _state->handle = nullptr;
            throw SystemException("Cannot open registry key", keyName(), int(rc));
        }
    }
}

void RegistryKeyImpl::close()
{
    if (!_state->handle) return;
    ::RegCloseKey(_state->handle);
    _state->handle = nullptr;
}

// Uses its own short-lived handle, so the key's open state is untouched; any error, including
// denied access, reports the key as absent.
bool RegistryKeyImpl::exists()
{
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(_state->root, toWide(_subKey).c_str(), 0, readAccess | _extraSam, &handle) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(handle);
    return true;
}

bool RegistryKeyImpl::query(const std::string& name, std::uint32_t& type, std::string& bytes)
{
    // A missing value makes the first query fail with a code other than ERROR_MORE_DATA, so the
    // loop never runs and false is returned.
    open();
    const std::wstring wname = toWide(name);
    DWORD size = 0;
    DWORD valueType = 0;
    LONG rc = ::RegQueryValueExW(_state->handle, wname.c_str(), nullptr, &valueType, nullptr, &size);
    // Another writer may grow the value between the size query and the read.
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        // Example: size 10, then the value grows to 14 bytes; the read returns ERROR_MORE_DATA
        // with got = 14, and the next pass allocates 14.
        bytes.assign(size, '\0');
        DWORD got = size;
        rc = ::RegQueryValueExW(_state->handle, wname.c_str(), nullptr, &valueType,
                                reinterpret_cast<BYTE*>(bytes.data()), &got);
        if (rc == ERROR_SUCCESS) {
            // The value may have shrunk since the size query, so only the bytes actually read are
            // kept.
            bytes.resize(got);
            type = valueType;
            return true;
        }
        size = got;
    }
    return false;
}

void RegistryKeyImpl::set(const std::string& name, std::uint32_t type, const std::string& bytes)
{
    open();
    // Not every registry implementation enforces a handle's access rights (Wine does not).
    if (_readOnly) throw SystemException("Failed to set registry value", keyName(name), int(ERROR_ACCESS_DENIED));
    const LONG rc = ::RegSetValueExW(_state->handle, toWide(name).c_str(), 0, type,
                                     reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    // The byte count is passed as a DWORD, and the registry's error code travels with the
    // exception.
    if (rc != ERROR_SUCCESS) throw SystemException("Failed to set registry value", keyName(name), int(rc));
}

void RegistryKeyImpl::deleteValue(const std::string& name)
{
    open();
    const LONG rc = ::RegDeleteValueW(_state->handle, toWide(name).c_str());
    // Every failure, including denied access on a read-only handle, is reported as
    // NotFoundException carrying the registry code.
    if (rc != ERROR_SUCCESS) throw NotFoundException(keyName(name), int(rc));
}

namespace {

// The names an enumeration call (RegEnumKeyExW or RegEnumValueW, given the index, the name buffer
// and its size) hands out one by one; a name longer than a registry name may be is skipped.
template <class Enumerate>
std::vector<std::string> enumerateNames(Enumerate enumerate)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[MAX_REGISTRY_NAME + 1];
        // Size is in characters and includes the terminator; on success the call sets it to the
        // name length without the terminator.
        DWORD size = MAX_REGISTRY_NAME + 1;
        const LONG rc = enumerate(index, name, &size);
        // The index still advances, so a name too long for the buffer is skipped rather than
        // ending the enumeration.
        if (rc == ERROR_MORE_DATA) continue;
        // ERROR_NO_MORE_ITEMS, or any other error, ends the list.
        if (rc != ERROR_SUCCESS) break;
        names.push_back(fromWide(std::wstring(name, size)));
    }
    return names;
}

} // namespace

std::vector<std::string> RegistryKeyImpl::subKeys()
{
    open();
    return enumerateNames([this](DWORD index, wchar_t* name, DWORD* size) {
        return ::RegEnumKeyExW(_state->handle, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::string> RegistryKeyImpl::values()
{
    open();
    return enumerateNames([this](DWORD index, wchar_t* name, DWORD* size) {
        return ::RegEnumValueW(_state->handle, index, name, size, nullptr, nullptr, nullptr, nullptr);
    });
}

void RegistryKeyImpl::deleteKey()
{
    // A writable open would create the key only to delete it again.
    if (!exists()) throw NotFoundException(keyName());
    // Children are listed while the handle is open, then the handle is closed so this process
    // holds nothing on a key it is about to delete.
    const std::vector<std::string> children = subKeys();
    close();
    for (const std::string& child : children) {
        // Each child is a new RegistryKey on the full path "<root>\<subKey>\<child>" with the same
        // access and view flags, deleting its own subtree first, so the tree is removed leaves
        // first.
        RegistryKey key(_rootName + "\\" + _subKey + "\\" + child, _readOnly, _extraSam);
        key.deleteKey();
    }
    const std::wstring subKey = toWide(_subKey);
    LONG rc = ERROR_SUCCESS;
    // RegDeleteKeyExW is tried only when extra access bits were given, and all of those bits are
    // passed on as its view mask.
    RegDeleteKeyExWFn deleteKeyEx = _extraSam != 0 ? findRegDeleteKeyEx() : nullptr;
    if (deleteKeyEx)
        rc = deleteKeyEx(_state->root, subKey.c_str(), REGSAM(_extraSam), 0);
    else
        rc = ::RegDeleteKeyW(_state->root, subKey.c_str());
    if (rc != ERROR_SUCCESS) throw NotFoundException(keyName(), int(rc));
}

} // namespace Tovra::Util

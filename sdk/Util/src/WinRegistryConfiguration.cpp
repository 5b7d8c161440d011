/*
 * Presents a registry subtree as configuration keys in which dots separate subkeys and the last
 * segment names a value. Every call maps its key to a registry path through convertToRegFormat or
 * a dot-to-backslash replacement and opens a fresh RegistryKey with the stored extra access flags.
 * Reads convert string, binary and integer values to text, writes always store strings, and
 * removal throws NotImplementedException.
 */
#include "Tovra/Util/WinRegistryConfiguration.h"

#include "Tovra/Exception.h"
#include "Tovra/Util/RegistryKey.h"

#include <algorithm>

namespace Tovra::Util {

WinRegistryConfiguration::WinRegistryConfiguration(const std::string& rootPath, unsigned long extraSam)
    : _rootPath(rootPath), _extraSam(extraSam)
{
    // Ensures the root ends in "\" so that "HKEY_CURRENT_USER\Software" plus "a" becomes
    // "HKEY_CURRENT_USER\Software\a"; an empty root stays empty, and then keys start with a root
    // name.
    if (!_rootPath.empty() && _rootPath.back() != '\\') _rootPath += '\\';
}

WinRegistryConfiguration::~WinRegistryConfiguration() = default;

bool WinRegistryConfiguration::getRaw(const std::string& key, std::string& value) const
{
    std::string name;
    // The key is opened read-only, and a missing value or a value of any type not listed below
    // yields false rather than an exception.
    RegistryKey regKey(convertToRegFormat(key, name), true, _extraSam);
    try {
        if (!regKey.exists(name)) return false;
        switch (regKey.type(name)) {
        case RegistryKey::REGT_STRING:
            value = regKey.getString(name);
            return true;
        case RegistryKey::REGT_STRING_EXPAND:
            value = regKey.getStringExpand(name);
            return true;
        case RegistryKey::REGT_BINARY: {
            const std::vector<char> bytes = regKey.getBinary(name);
            value.assign(bytes.begin(), bytes.end());
            return true;
        }
        // DWORD and QWORD values are given in decimal text.
        case RegistryKey::REGT_DWORD:
            value = std::to_string(regKey.getInt(name));
            return true;
        case RegistryKey::REGT_QWORD:
            value = std::to_string(regKey.getInt64(name));
            return true;
        default:
            return false;
        }
    } catch (const NotFoundException&) {
        // Removed by someone else between the checks above.
        return false;
    }
}

void WinRegistryConfiguration::setRaw(const std::string& key, const std::string& value)
{
    std::string name;
    // Writes always store REG_SZ, whatever type the value had before.
    RegistryKey regKey(convertToRegFormat(key, name), false, _extraSam);
    regKey.setString(name, value);
}

void WinRegistryConfiguration::enumerate(const std::string& key, Keys& range) const
{
    // With no root path the top level is the six predefined root names.
    if (_rootPath.empty() && key.empty()) {
        for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
                                 "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_PERFORMANCE_DATA"})
            range.push_back(root);
        return;
    }
    std::string subKey = key;
    // "Software.Tovra" becomes "Software\Tovra" below the root path; the last segment is not split
    // off, since a whole key is listed here.
    std::replace(subKey.begin(), subKey.end(), '.', '\\');
    std::string path = _rootPath + subKey;
    // A root alone has no "\" yet.
    if (path.find('\\') == std::string::npos) path += '\\';
    RegistryKey regKey(path, true, _extraSam);
    if (!regKey.exists()) return;
    // Values come first, then subkeys, in one list.
    for (const std::string& name : regKey.values()) range.push_back(name);
    for (const std::string& name : regKey.subKeys()) range.push_back(name);
}

void WinRegistryConfiguration::removeRaw(const std::string&)
{
    throw NotImplementedException("Removing a key in a WinRegistryConfiguration");
}

std::string WinRegistryConfiguration::convertToRegFormat(const std::string& key, std::string& value) const
{
    // The last dot splits the key: with root "HKEY_CURRENT_USER\Software\", "a.b.c" returns
    // "HKEY_CURRENT_USER\Software\a\b" and sets value to "c".
    const auto pos = key.rfind('.');
    // Without a dot the whole key names a value directly in the root path.
    if (pos == std::string::npos) {
        value = key;
        return _rootPath;
    }
    std::string subKey = key.substr(0, pos);
    std::replace(subKey.begin(), subKey.end(), '.', '\\');
    value = key.substr(pos + 1);
    return _rootPath + subKey;
}

} // namespace Tovra::Util

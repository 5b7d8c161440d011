// One key of the registry, opened on first use.
//
// The path is a root key's name, "\" and the subkey path ("HKEY_CURRENT_USER\Software\Quorvan").
// On Windows this is the real registry. Elsewhere the same keys, values and types live in files
// in the text format of Windows .reg files: HKEY_CURRENT_USER in "$XDG_CONFIG_HOME/quorvan/"
// (default "~/.config/quorvan/"), the machine-wide roots in the system directory
// ("/etc/quorvan/", or $QUORVAN_SYSTEM_CONFIG_DIR). Writes there replace the file atomically
// (temporary file and rename) under a file lock; a damaged file raises DataFormatException
// naming its path and line.
//
// Not thread-safe: one object per thread. Values are UTF-8 here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Util {

class RegistryKeyImpl;

class RegistryKey {
public:
    // The value types, with their Windows numbers.
    enum Type {
        REGT_NONE = 0,
        REGT_STRING = 1,
        REGT_STRING_EXPAND = 2,
        REGT_BINARY = 3,
        REGT_DWORD = 4,
        REGT_DWORD_BIG_ENDIAN = 5,
        REGT_LINK = 6,
        REGT_MULTI_STRING = 7,
        REGT_QWORD = 11
    };
    using Keys = std::vector<std::string>;
    using Values = std::vector<std::string>;

    // Throws InvalidArgumentException "Not a valid registry key" for a path without "\" and
    // "Not a valid root key" for a root other than the six predefined ones (exact names).
    RegistryKey(const std::string& key, bool readOnly = true, unsigned long extraSam = 0);
    // A key below one of the predefined roots given by name ("HKEY_LOCAL_MACHINE").
    RegistryKey(const std::string& rootName, const std::string& subKey, bool readOnly = true,
                unsigned long extraSam = 0);
    // Without it a literal subKey would convert to the bool of the first constructor.
    RegistryKey(const std::string& rootName, const char* subKey, bool readOnly = true, unsigned long extraSam = 0);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Read-only: NotFoundException "Cannot open registry key: <key>"; writable (creates missing
    // keys): SystemException with the same text. Called implicitly by every value operation.
    void open();
    void close();

    bool exists();
    bool exists(const std::string& name);
    Type type(const std::string& name);

    // REG_SZ, REG_EXPAND_SZ, REG_LINK; getStringExpand expands %NAME% references.
    std::string getString(const std::string& name);
    std::string getStringExpand(const std::string& name);
    std::vector<char> getBinary(const std::string& name);
    int getInt(const std::string& name);
    std::int64_t getInt64(const std::string& name);
    std::vector<std::string> getMultiString(const std::string& name);

    // Failures: SystemException "Failed to set registry value" naming the value.
    void setString(const std::string& name, const std::string& value);
    void setStringExpand(const std::string& name, const std::string& value);
    void setBinary(const std::string& name, const std::vector<char>& value);
    void setInt(const std::string& name, int value);
    void setInt64(const std::string& name, std::int64_t value);
    void setMultiString(const std::string& name, const std::vector<std::string>& value);
    void deleteValue(const std::string& name);

    // The key and everything below it. NotFoundException with the key name on failure.
    void deleteKey();

    Keys subKeys();
    Values values();

    // The root's name ("(UNKNOWN)" for another handle), "\" and the subkey path.
    std::string key() const;
    std::string key(const std::string& valueName) const;

private:
    std::unique_ptr<RegistryKeyImpl> _impl;
};

} // namespace Tovra::Util

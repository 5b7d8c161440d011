// The platform side of RegistryKey, declared once: win32/ opens the registry itself, posix/
// keeps the same keys in .reg files (RegistryFile.h).
//
// Values cross this boundary as Windows stores them: a type number and the raw bytes (strings
// UTF-16LE with their terminator, numbers little-endian), so the decoding in RegistryKey.cpp is
// the same on both sides. Key paths are UTF-8. Messages name keys as rootName + "\" + subKey.
#pragma once

#include "Tovra/Util/RegistryKey.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Util {

class RegistryKeyImpl {
public:
    // rootName is one of the six predefined names (checked by RegistryKey); subKey has no
    // leading or trailing "\".
    RegistryKeyImpl(const std::string& rootName, const std::string& subKey, bool readOnly, unsigned long extraSam);
    ~RegistryKeyImpl();
    RegistryKeyImpl(const RegistryKeyImpl&) = delete;
    RegistryKeyImpl& operator=(const RegistryKeyImpl&) = delete;

    // As RegistryKey::open and close.
    void open();
    void close();
    // The key can be opened for reading; leaves this object's own state alone.
    bool exists();
    // Opens the key first (throwing as open); false when the value is not there.
    bool query(const std::string& name, std::uint32_t& type, std::string& bytes);
    // Opens the key first; SystemException "Failed to set registry value" naming the value.
    void set(const std::string& name, std::uint32_t type, const std::string& bytes);
    // Opens the key first; NotFoundException naming the value when it is not there.
    void deleteValue(const std::string& name);
    // Names of fewer than 256 characters, in the store's enumeration order.
    std::vector<std::string> subKeys();
    std::vector<std::string> values();
    // The key and everything below it; NotFoundException with the key name on failure.
    void deleteKey();

    std::string keyName() const { return _rootName + "\\" + _subKey; }
    std::string keyName(const std::string& valueName) const { return keyName() + "\\" + valueName; }

private:
    struct State;

    std::string _rootName;
    std::string _subKey;
    bool _readOnly;
    [[maybe_unused]] unsigned long _extraSam; // the file store has no views
    std::unique_ptr<State> _state;
};

// The longest key or value name that enumeration reports, in UTF-16 units.
constexpr std::size_t MAX_REGISTRY_NAME = 255;

} // namespace Tovra::Util

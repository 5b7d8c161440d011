/*
 * Reads and writes registry values by name under one key, delegating storage to RegistryKeyImpl
 * and converting between typed values and the raw bytes it stores: strings as UTF-16 little-endian
 * with a NUL terminator, integers as 4 or 8 little-endian bytes. Constructors accept a full path
 * or a root plus subkey, check that the root is one of six known names and drop trailing
 * backslashes. Getters throw NotFoundException both when a value is absent and when its type is
 * not one they accept.
 */
#include "Tovra/Util/RegistryKey.h"

#include "RegistryKeyImpl.h"
#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace Tovra::Util {

namespace {

constexpr std::array<const char*, 6> rootNames = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
                                                  "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_PERFORMANCE_DATA"};

const std::string& checkedRoot(const std::string& name)
{
    for (const char* root : rootNames)
        if (name == root) return name;
    // Names are compared exactly, so a lowercase root name is rejected.
    throw InvalidArgumentException("Not a valid root key", name);
}

// The system ignores a trailing "\" of a subkey path; the file store would see an empty
// segment, and messages read better without it.
std::string trimmedSubKey(std::string subKey)
{
    while (!subKey.empty() && subKey.back() == '\\') subKey.pop_back();
    return subKey;
}

std::string rootOf(const std::string& key)
{
    const auto pos = key.find('\\');
    // A bare root with no backslash is rejected before its name is ever checked.
    if (pos == std::string::npos) throw InvalidArgumentException("Not a valid registry key", key);
    return key.substr(0, pos);
}

std::string encodeString(const std::string& text)
{
    const std::u16string wide = UnicodeConverter::toUTF16(text);
    std::string bytes;
    // Two bytes per UTF-16 unit plus two for the terminator, so "AB" becomes six bytes.
    bytes.reserve(2 * wide.size() + 2);
    for (char16_t c : wide) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// Up to the first NUL: data written by other programs may lack the terminator or carry more
// than one.
std::u16string decodeUnits(const std::string& bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd trailing byte is dropped, since it cannot form a whole unit.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
    return units;
}

std::string littleEndian(std::uint64_t value, std::size_t size)
{
    std::string bytes(size, '\0');
    // Example: 1 with size 4 gives the bytes 01 00 00 00, lowest byte first.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint64_t fromLittleEndian(const std::string& bytes, std::size_t size)
{
    std::uint64_t value = 0;
    // Missing high bytes count as zero, and bytes beyond size are ignored.
    for (std::size_t i = 0; i < size && i < bytes.size(); ++i) value |= std::uint64_t(std::uint8_t(bytes[i])) << (8 * i);
    return value;
}

} // namespace

RegistryKey::RegistryKey(const std::string& key, bool readOnly, unsigned long extraSam)
    : RegistryKey(rootOf(key), key.substr(key.find('\\') + 1), readOnly, extraSam)
{
}

RegistryKey::RegistryKey(const std::string& rootName, const std::string& subKey, bool readOnly, unsigned long extraSam)
    : _impl(std::make_unique<RegistryKeyImpl>(checkedRoot(rootName), trimmedSubKey(subKey), readOnly, extraSam))
{
}

RegistryKey::RegistryKey(const std::string& rootName, const char* subKey, bool readOnly, unsigned long extraSam)
    : RegistryKey(rootName, std::string(subKey), readOnly, extraSam)
{
}

RegistryKey::~RegistryKey() = default;

void RegistryKey::open() { _impl->open(); }
void RegistryKey::close() { _impl->close(); }
bool RegistryKey::exists() { return _impl->exists(); }

bool RegistryKey::exists(const std::string& name)
{
    // Checks the key first, so a missing key yields false without querying the value.
    if (!_impl->exists()) return false;
    std::uint32_t type = 0;
    std::string bytes;
    return _impl->query(name, type, bytes);
}

RegistryKey::Type RegistryKey::type(const std::string& name)
{
    std::uint32_t type = 0;
    std::string bytes;
    if (!_impl->query(name, type, bytes)) throw NotFoundException(key(name));
    return Type(type);
}

namespace {

// The value's bytes when its type is one of the accepted ones; NotFoundException otherwise.
std::string valueBytes(RegistryKeyImpl& impl, const std::string& name, std::initializer_list<std::uint32_t> types)
{
    std::uint32_t type = 0;
    std::string bytes;
    if (impl.query(name, type, bytes))
        for (std::uint32_t accepted : types)
            if (type == accepted) return bytes;
    throw NotFoundException(impl.keyName(name));
}

} // namespace

std::string RegistryKey::getString(const std::string& name)
{
    std::u16string units = decodeUnits(valueBytes(*_impl, name, {REGT_STRING, REGT_STRING_EXPAND, REGT_LINK}));
    // Cuts at the first NUL; without one the whole decoded value is kept.
    units.resize(std::min(units.size(), units.find(u'\0')));
    return UnicodeConverter::toUTF8(units);
}

std::string RegistryKey::getStringExpand(const std::string& name) { return Environment::expand(getString(name)); }

std::vector<char> RegistryKey::getBinary(const std::string& name)
{
    const std::string bytes = valueBytes(*_impl, name, {REGT_BINARY});
    return std::vector<char>(bytes.begin(), bytes.end());
}

int RegistryKey::getInt(const std::string& name)
{
    // Keeps the low 32 bits as a signed int, so 0xFFFFFFFF reads back as -1.
    return int(std::uint32_t(fromLittleEndian(valueBytes(*_impl, name, {REGT_DWORD, REGT_DWORD_BIG_ENDIAN}), 4)));
}

std::int64_t RegistryKey::getInt64(const std::string& name)
{
    return std::int64_t(fromLittleEndian(valueBytes(*_impl, name, {REGT_QWORD}), 8));
}

std::vector<std::string> RegistryKey::getMultiString(const std::string& name)
{
    const std::u16string units = decodeUnits(valueBytes(*_impl, name, {REGT_MULTI_STRING}));
    std::vector<std::string> strings;
    std::size_t start = 0;
    // A final string without a terminator is still taken.
    while (start < units.size()) {
        const auto end = std::min(units.size(), units.find(u'\0', start));
        // An empty string ends the list.
        if (end == start) break;
        strings.push_back(UnicodeConverter::toUTF8(units.substr(start, end - start)));
        start = end + 1;
    }
    return strings;
}

void RegistryKey::setString(const std::string& name, const std::string& value)
{
    _impl->set(name, REGT_STRING, encodeString(value));
}

void RegistryKey::setStringExpand(const std::string& name, const std::string& value)
{
    _impl->set(name, REGT_STRING_EXPAND, encodeString(value));
}

void RegistryKey::setBinary(const std::string& name, const std::vector<char>& value)
{
    _impl->set(name, REGT_BINARY, std::string(value.begin(), value.end()));
}

void RegistryKey::setInt(const std::string& name, int value)
{
    _impl->set(name, REGT_DWORD, littleEndian(std::uint32_t(value), 4));
}

void RegistryKey::setInt64(const std::string& name, std::int64_t value)
{
    _impl->set(name, REGT_QWORD, littleEndian(std::uint64_t(value), 8));
}

void RegistryKey::setMultiString(const std::string& name, const std::vector<std::string>& value)
{
    std::string bytes;
    for (const std::string& s : value) {
        // Each string carries its own terminator; the two bytes appended after the loop mark the
        // end of the list.
        std::string encoded = encodeString(s);
        bytes += encoded;
    }
    bytes.append(2, '\0');
    _impl->set(name, REGT_MULTI_STRING, bytes);
}

void RegistryKey::deleteValue(const std::string& name) { _impl->deleteValue(name); }
void RegistryKey::deleteKey() { _impl->deleteKey(); }
RegistryKey::Keys RegistryKey::subKeys() { return _impl->subKeys(); }
RegistryKey::Values RegistryKey::values() { return _impl->values(); }
std::string RegistryKey::key() const { return _impl->keyName(); }
std::string RegistryKey::key(const std::string& valueName) const { return _impl->keyName(valueName); }

} // namespace Tovra::Util

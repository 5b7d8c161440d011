// POSIX: RegistryKeyImpl over the .reg files of RegistryFile. Every operation reads the file
// afresh (another process may have written it); "open" only checks or creates the key.
#include "RegistryKeyImpl.h"

#include "RegistryFile.h"
#include "Tovra/Exception.h"
#include "Tovra/UnicodeConverter.h"

#include <algorithm>

namespace Tovra::Util {

struct RegistryKeyImpl::State {
    RegistryFile file;
    bool open = false;
};

namespace {

bool reportable(const std::string& name) { return UnicodeConverter::toUTF16(name).size() <= MAX_REGISTRY_NAME; }

// As in the system's registry, no key name may be longer than MAX_REGISTRY_NAME: a program that
// works here must not fail there.
bool validPath(const std::string& path)
{
    if (path.find("\\\\") != std::string::npos || (!path.empty() && path[0] == '\\')) return false;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (!reportable(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

} // namespace

RegistryKeyImpl::RegistryKeyImpl(const std::string& rootName, const std::string& subKey, bool readOnly,
                                 unsigned long extraSam)
    : _rootName(rootName), _subKey(subKey), _readOnly(readOnly), _extraSam(extraSam),
      _state(new State{RegistryFile(rootName)})
{
}

RegistryKeyImpl::~RegistryKeyImpl() = default;

void RegistryKeyImpl::open()
{
    if (_state->open) return;
    if (_readOnly) {
        if (!exists()) throw NotFoundException("Cannot open registry key", keyName());
    } else {
        if (!validPath(_subKey)) throw SystemException("Cannot open registry key", keyName());
        try {
            _state->file.update([this](RegistryDocument& doc) {
                if (doc.find(_subKey)) return false;
                doc.create(_subKey);
                return true;
            });
        } catch (const SystemException& e) {
            throw SystemException("Cannot open registry key", keyName() + " (" + e.message() + ")", e.code());
        }
    }
    _state->open = true;
}

void RegistryKeyImpl::close() { _state->open = false; }

bool RegistryKeyImpl::exists() { return validPath(_subKey) && _state->file.read().find(_subKey) != nullptr; }

bool RegistryKeyImpl::query(const std::string& name, std::uint32_t& type, std::string& bytes)
{
    if (!_readOnly) open();
    // One read serves the implicit open of a read-only key and the value.
    const RegistryDocument doc = _state->file.read();
    const RegistryDocument::Key* key = validPath(_subKey) ? doc.find(_subKey) : nullptr;
    if (!_state->open) {
        if (!key) throw NotFoundException("Cannot open registry key", keyName());
        _state->open = true;
    }
    const RegistryDocument::Value* value = key ? RegistryDocument::findValue(*key, name) : nullptr;
    if (!value) return false;
    type = value->type;
    bytes = value->bytes;
    return true;
}

void RegistryKeyImpl::set(const std::string& name, std::uint32_t type, const std::string& bytes)
{
    open();
    // A key opened for reading refuses writes, as the system's read-only handle does.
    if (_readOnly) throw SystemException("Failed to set registry value", keyName(name));
    try {
        _state->file.update([&](RegistryDocument& doc) {
            // A key deleted since it was opened stays deleted, as with a system handle.
            RegistryDocument::Key* key = doc.find(_subKey);
            if (!key) throw SystemException("the key was deleted");
            RegistryDocument::setValue(*key, name, type, bytes);
            return true;
        });
    } catch (const SystemException& e) {
        throw SystemException("Failed to set registry value", keyName(name) + " (" + e.message() + ")", e.code());
    }
}

void RegistryKeyImpl::deleteValue(const std::string& name)
{
    open();
    bool removed = false;
    if (!_readOnly) {
        _state->file.update([&](RegistryDocument& doc) {
            RegistryDocument::Key* key = doc.find(_subKey);
            removed = key && RegistryDocument::removeValue(*key, name);
            return removed;
        });
    }
    if (!removed) throw NotFoundException(keyName(name));
}

std::vector<std::string> RegistryKeyImpl::subKeys()
{
    open();
    std::vector<std::string> names;
    for (const std::string& name : _state->file.read().children(_subKey))
        if (reportable(name)) names.push_back(name);
    return names;
}

std::vector<std::string> RegistryKeyImpl::values()
{
    open();
    const RegistryDocument doc = _state->file.read();
    std::vector<std::string> names;
    if (const RegistryDocument::Key* key = doc.find(_subKey))
        for (const RegistryDocument::Value& value : key->values)
            if (reportable(value.name)) names.push_back(value.name);
    return names;
}

void RegistryKeyImpl::deleteKey()
{
    close();
    bool removed = false;
    try {
        // The whole tree goes in one replacement of the file, so no reader sees half of it.
        if (validPath(_subKey) && !_subKey.empty())
            _state->file.update([&](RegistryDocument& doc) { return removed = doc.remove(_subKey); });
    } catch (const SystemException& e) {
        throw NotFoundException(keyName(), e.message(), e.code());
    }
    if (!removed) throw NotFoundException(keyName());
}

} // namespace Tovra::Util

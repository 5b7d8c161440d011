// POSIX: the keys and values of one registry root in memory, read from and written to the text
// of a Windows .reg file ("Windows Registry Editor Version 5.00").
//
// Values keep Windows's representation (type number and raw bytes) so every type survives a
// round trip; the text uses the readable forms where they are exact ("text", dword:) and
// hex(N): otherwise. Key paths and value names compare without regard to ASCII case, as in
// the registry; the stored spelling is the first one written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Util {

class RegistryDocument {
public:
    struct Value {
        std::string name; // "" is the key's default value ("@")
        std::uint32_t type = 0;
        std::string bytes;
    };
    struct Key {
        std::string path; // below the root, segments joined by "\"; "" is the root itself
        std::vector<Value> values;
    };

    // An empty document: only the root key.
    RegistryDocument();

    // Throws DataFormatException "Damaged registry file" with fileName, the line and the reason.
    static RegistryDocument parse(const std::string& text, const std::string& rootName, const std::string& fileName);
    std::string text(const std::string& rootName) const;

    // Null when absent.
    Key* find(const std::string& path);
    const Key* find(const std::string& path) const;
    // The key, created with its missing parents.
    Key& create(const std::string& path);
    // Removes the key and everything below it; false when it was absent.
    bool remove(const std::string& path);
    // The names of the direct subkeys, ordered by their lower-case form.
    std::vector<std::string> children(const std::string& path) const;

    static const Value* findValue(const Key& key, const std::string& name);
    // Inserts or replaces; a new value goes last.
    static void setValue(Key& key, const std::string& name, std::uint32_t type, const std::string& bytes);
    static bool removeValue(Key& key, const std::string& name);

private:
    std::map<std::string, Key> _keys; // by lower-case path
};

} // namespace Tovra::Util

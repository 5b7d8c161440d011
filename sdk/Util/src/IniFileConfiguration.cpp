/*
 * Reads INI text line by line into one flat map, naming each entry "section.key", or just "key"
 * before any section header, and answers lookups, enumeration and removal from that map. load
 * resets both the map and the current section, so each load replaces whatever an earlier one read.
 * ICompare orders strings by their ASCII-lowercased characters.
 */
#include "Tovra/Util/IniFileConfiguration.h"

#include "FileStream.h"
#include "Tovra/String.h"

#include <algorithm>
#include <set>

namespace Tovra::Util {

namespace {

bool startsWithIgnoreCase(const std::string& s, const std::string& prefix)
{
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (toLowerASCII(s[i]) != toLowerASCII(prefix[i])) return false;
    }
    return true;
}

} // namespace

// When all characters up to the shorter length agree, the shorter string comes first, so "Ab" and
// "aB" are equivalent and "ab" precedes "ab.c".
bool IniFileConfiguration::ICompare::operator()(const std::string& a, const std::string& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = (unsigned char)toLowerASCII(a[i]), cb = (unsigned char)toLowerASCII(b[i]);
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

IniFileConfiguration::IniFileConfiguration() = default;

IniFileConfiguration::IniFileConfiguration(std::istream& istr) { load(istr); }

IniFileConfiguration::IniFileConfiguration(const std::string& path) { load(path); }

IniFileConfiguration::~IniFileConfiguration() = default;

void IniFileConfiguration::load(std::istream& istr)
{
    ScopedLock<Mutex> lock(mutex());
    _map.clear();
    _sectionKey.clear();
    std::string line;
    while (std::getline(istr, line)) parseLine(line);
}

void IniFileConfiguration::load(const std::string& path)
{
    std::ifstream file;
    openInputFile(file, path);
    load(file);
}

void IniFileConfiguration::parseLine(const std::string& rawLine)
{
    const std::string line = trim(rawLine);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    if (line[0] == '[') {
        const std::size_t end = line.find(']');
        // A header with no closing ']' takes the rest of the line as the section name.
        _sectionKey = trim(line.substr(1, end == std::string::npos ? end : end - 1));
        return;
    }
    const std::size_t eq = line.find('=');
    const std::string key = trim(line.substr(0, eq));
    // A line without '=' still defines its key, with an empty value.
    const std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
    // A later line that composes the same key overwrites the earlier value.
    _map[_sectionKey.empty() ? key : _sectionKey + '.' + key] = value;
}

bool IniFileConfiguration::getRaw(const std::string& key, std::string& value) const
{
    const auto it = _map.find(key);
    if (it == _map.end()) return false;
    value = it->second;
    return true;
}

void IniFileConfiguration::setRaw(const std::string& key, const std::string& value) { _map[key] = value; }

void IniFileConfiguration::enumerate(const std::string& key, Keys& range) const
{
    // Names are the first dot-separated segment after "key.", deduplicated without regard to case;
    // the first spelling met is the one returned.
    const std::string prefix = key.empty() ? key : key + '.';
    std::set<std::string> seen;
    for (auto it = _map.lower_bound(prefix); it != _map.end() && startsWithIgnoreCase(it->first, prefix); ++it) {
        const std::size_t end = it->first.find('.', prefix.size());
        std::string name = it->first.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
        if (seen.insert(toLowerASCII(name)).second) range.push_back(std::move(name));
    }
}

void IniFileConfiguration::removeRaw(const std::string& key)
{
    _map.erase(key);
    // Also removes every key below it, but not keys that merely share the start, such as "ab" when
    // removing "a".
    const std::string prefix = key + '.';
    auto it = _map.lower_bound(prefix);
    while (it != _map.end() && startsWithIgnoreCase(it->first, prefix)) it = _map.erase(it);
}

} // namespace Tovra::Util

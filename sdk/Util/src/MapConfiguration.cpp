/*
 * Holds properties in one sorted map keyed by full dotted name, so a subtree is a contiguous run
 * of keys starting with "prefix." that enumerate and removeRaw reach with lower_bound.
 */
#include "Tovra/Util/MapConfiguration.h"

#include <set>

namespace Tovra::Util {

MapConfiguration::MapConfiguration() = default;
MapConfiguration::~MapConfiguration() = default;

void MapConfiguration::clear()
{
    ScopedLock<Mutex> lock(mutex());
    _map.clear();
}

bool MapConfiguration::getRaw(const std::string& key, std::string& value) const
{
    const auto it = _map.find(key);
    if (it == _map.end()) return false;
    value = it->second;
    return true;
}

void MapConfiguration::setRaw(const std::string& key, const std::string& value) { _map[key] = value; }

void MapConfiguration::enumerate(const std::string& key, Keys& range) const
{
    // An empty key enumerates top-level names, for example "a" and "b" from the keys "a.x", "a.y"
    // and "b".
    const std::string prefix = key.empty() ? key : key + '.';
    // Sorted order does not group names: "p.a" < "p.a-b" < "p.a.x" gives a, a-b, a.
    std::set<std::string> seen;
    for (auto it = _map.lower_bound(prefix); it != _map.end() && it->first.starts_with(prefix); ++it) {
        const std::size_t end = it->first.find('.', prefix.size());
        std::string name = it->first.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
        if (seen.insert(name).second) range.push_back(std::move(name));
    }
}

void MapConfiguration::removeRaw(const std::string& key)
{
    _map.erase(key);
    // Removing "a" also removes "a.x" and "a.x.y" but leaves "ab".
    const std::string prefix = key + '.';
    auto it = _map.lower_bound(prefix);
    while (it != _map.end() && it->first.starts_with(prefix)) it = _map.erase(it);
}

} // namespace Tovra::Util

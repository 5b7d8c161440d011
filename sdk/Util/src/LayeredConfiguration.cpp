/*
 * Combines several configurations into one, kept in a list sorted by ascending priority number.
 * Reads take the first layer that has the key, so a lower number overrides a higher one, while
 * writes and removals go only to the first writeable layer. Labels let callers fetch a layer back
 * by name.
 */
#include "Tovra/Util/LayeredConfiguration.h"

#include "Tovra/Exception.h"

#include <algorithm>
#include <set>

namespace Tovra::Util {

LayeredConfiguration::LayeredConfiguration() = default;
LayeredConfiguration::~LayeredConfiguration() = default;

void LayeredConfiguration::add(AbstractConfiguration::Ptr pConfig, int priority)
{
    add(std::move(pConfig), std::string(), priority, false);
}

void LayeredConfiguration::add(AbstractConfiguration::Ptr pConfig, int priority, bool writeable)
{
    add(std::move(pConfig), std::string(), priority, writeable);
}

void LayeredConfiguration::add(AbstractConfiguration::Ptr pConfig, const std::string& label, int priority, bool writeable)
{
    tovra_assert(pConfig);
    ScopedLock<Mutex> lock(mutex());
    // Inserting before the first layer with an equal or higher number puts a new layer ahead of
    // existing ones of the same priority, so it wins over them on reads.
    const auto pos = std::find_if(_layers.begin(), _layers.end(), [priority](const Layer& l) { return l.priority >= priority; });
    _layers.insert(pos, Layer{std::move(pConfig), priority, writeable, label});
}

AbstractConfiguration::Ptr LayeredConfiguration::find(const std::string& label) const
{
    ScopedLock<Mutex> lock(mutex());
    for (const auto& layer : _layers) {
        if (layer.label == label) return layer.pConfig;
    }
    // An unknown label yields an empty pointer.
    return {};
}

bool LayeredConfiguration::getRaw(const std::string& key, std::string& value) const
{
    for (const auto& layer : _layers) {
        if (getRawOf(*layer.pConfig, key, value)) return true;
    }
    return false;
}

void LayeredConfiguration::setRaw(const std::string& key, const std::string& value)
{
    for (const auto& layer : _layers) {
        if (layer.writeable) {
            setRawOf(*layer.pConfig, key, value);
            return;
        }
    }
    // With no writeable layer a write throws, while removeRaw silently does nothing.
    throw RuntimeException("No writeable configuration object to store the property", key);
}

void LayeredConfiguration::enumerate(const std::string& key, Keys& range) const
{
    // Seeding with names already in range keeps them from being added a second time.
    std::set<std::string> seen(range.begin(), range.end());
    for (const auto& layer : _layers) {
        Keys names;
        enumerateOf(*layer.pConfig, key, names);
        for (auto& name : names) {
            if (seen.insert(name).second) range.push_back(std::move(name));
        }
    }
}

void LayeredConfiguration::removeRaw(const std::string& key)
{
    for (const auto& layer : _layers) {
        if (layer.writeable) {
            layer.pConfig->remove(key);
            return;
        }
    }
}

} // namespace Tovra::Util

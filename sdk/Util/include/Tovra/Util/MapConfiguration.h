// An in-memory configuration: a map from key to value ordered by byte-wise key comparison.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <map>

namespace Tovra::Util {

class MapConfiguration : public AbstractConfiguration {
public:
    using Ptr = AutoPtr<MapConfiguration>;

    MapConfiguration();

    // Removes every key; fires no events.
    void clear();

protected:
    using StringMap = std::map<std::string, std::string>;

    ~MapConfiguration() override;

    bool getRaw(const std::string& key, std::string& value) const override;
    // Inserts or replaces.
    void setRaw(const std::string& key, const std::string& value) override;
    // For every stored key beginning with key + "." (every key for the empty key), in sorted
    // order, the segment after that prefix; each name once, at its first occurrence.
    void enumerate(const std::string& key, Keys& range) const override;
    // Erases the key itself and every key beginning with key + ".".
    void removeRaw(const std::string& key) override;

    const StringMap& map() const { return _map; }

private:
    StringMap _map;
};

} // namespace Tovra::Util

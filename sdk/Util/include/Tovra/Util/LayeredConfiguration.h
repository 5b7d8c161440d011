// A prioritised stack of configurations read as one.
//
// Layers are kept in ascending priority; a smaller number is consulted earlier, and among equal
// priorities the layer added last comes first. Reads return the first layer's hit; writes go to
// the first writeable layer; key names are merged in layer order without repeats. A layer stays
// alive as long as it is in the stack. add takes the configuration's mutex, so layers may be added
// while other threads read.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <vector>

namespace Tovra::Util {

class LayeredConfiguration : public AbstractConfiguration {
public:
    using Ptr = AutoPtr<LayeredConfiguration>;

    LayeredConfiguration();

    // A read-only layer.
    void add(AbstractConfiguration::Ptr pConfig, int priority);
    void add(AbstractConfiguration::Ptr pConfig, int priority, bool writeable);
    void add(AbstractConfiguration::Ptr pConfig, const std::string& label, int priority, bool writeable);

    // The first layer carrying the label, or a null pointer.
    AbstractConfiguration::Ptr find(const std::string& label) const;

protected:
    ~LayeredConfiguration() override;

    bool getRaw(const std::string& key, std::string& value) const override;
    // Throws RuntimeException("No writeable configuration object to store the property", key)
    // when no layer is writeable.
    void setRaw(const std::string& key, const std::string& value) override;
    void enumerate(const std::string& key, Keys& range) const override;
    // Calls remove on the first writeable layer, so that layer's events fire; without one it
    // does nothing.
    void removeRaw(const std::string& key) override;

private:
    struct Layer {
        AbstractConfiguration::Ptr pConfig;
        int priority;
        bool writeable;
        std::string label;
    };

    std::vector<Layer> _layers;
};

} // namespace Tovra::Util

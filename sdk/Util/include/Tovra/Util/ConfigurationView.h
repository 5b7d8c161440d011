// A view of another configuration below a key prefix.
//
// Every key is translated to prefix + "." + key (no "." when either is empty or when the key
// begins with "["). Reads fall back to the untranslated key in the underlying configuration when
// the translated one is absent; writes, enumeration and removal use the translated key only.
// The view keeps the underlying configuration alive.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

namespace Tovra::Util {

class ConfigurationView : public AbstractConfiguration {
public:
    using Ptr = AutoPtr<ConfigurationView>;

    // Throws AssertionViolationException("pConfig") for a null configuration.
    ConfigurationView(const std::string& prefix, AbstractConfiguration::Ptr pConfig);

protected:
    ~ConfigurationView() override;

    bool getRaw(const std::string& key, std::string& value) const override;
    void setRaw(const std::string& key, const std::string& value) override;
    void enumerate(const std::string& key, Keys& range) const override;
    // Calls remove on the underlying configuration, so its events fire.
    void removeRaw(const std::string& key) override;

private:
    std::string translateKey(const std::string& key) const;

    std::string _prefix;
    AbstractConfiguration::Ptr _pConfig;
};

} // namespace Tovra::Util

/*
 * Presents the subtree under a prefix of another configuration as a configuration of its own by
 * rewriting each key before passing it on. Reads fall back to the unprefixed key when the prefixed
 * one is absent; writes, enumeration and removal only ever touch the prefixed key.
 */
#include "Tovra/Util/ConfigurationView.h"

#include "Tovra/Exception.h"

namespace Tovra::Util {

ConfigurationView::ConfigurationView(const std::string& prefix, AbstractConfiguration::Ptr pConfig)
    : _prefix(prefix)
{
    tovra_assert(pConfig);
    _pConfig = std::move(pConfig);
}

ConfigurationView::~ConfigurationView() = default;

std::string ConfigurationView::translateKey(const std::string& key) const
{
    std::string result = _prefix;
    // Prefix "logging" and key "level" give "logging.level"; a key starting with '[' is appended
    // with no dot, and an empty prefix or key leaves the other unchanged.
    if (!_prefix.empty() && !key.empty() && key[0] != '[') result += '.';
    result += key;
    return result;
}

bool ConfigurationView::getRaw(const std::string& key, std::string& value) const
{
    return getRawOf(*_pConfig, translateKey(key), value) || getRawOf(*_pConfig, key, value);
}

void ConfigurationView::setRaw(const std::string& key, const std::string& value)
{
    setRawOf(*_pConfig, translateKey(key), value);
}

void ConfigurationView::enumerate(const std::string& key, Keys& range) const
{
    enumerateOf(*_pConfig, translateKey(key), range);
}

void ConfigurationView::removeRaw(const std::string& key) { _pConfig->remove(translateKey(key)); }

} // namespace Tovra::Util

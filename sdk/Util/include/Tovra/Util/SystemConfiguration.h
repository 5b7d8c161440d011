// The computed "system.*" keys: operating system, computer, process, the user's directories and
// the environment ("system.env.<name>"). Nothing is stored; every read queries the system again.
//
// Directory values end in the platform's separator ("\" on Windows, "/" elsewhere). On Windows
// they come from the environment variables USERPROFILE, APPDATA, LOCALAPPDATA and PROGRAMDATA and
// the temporary-path query; elsewhere from HOME and the XDG base directories (XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME with their usual defaults), TMPDIR or /tmp, and /etc.
//
// Reading a directory key throws SystemException when the system query fails ("Cannot get current
// directory", "Cannot get temporary directory path", "Cannot get temporary directory long path
// name"). The configuration is read-only: setting throws InvalidAccessException, removing throws
// NotImplementedException.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

namespace Tovra::Util {

class SystemConfiguration : public AbstractConfiguration {
public:
    using Ptr = AutoPtr<SystemConfiguration>;

    SystemConfiguration();

protected:
    ~SystemConfiguration() override;

    bool getRaw(const std::string& key, std::string& value) const override;
    // Throws InvalidAccessException("Attempt to modify a system property", key).
    void setRaw(const std::string& key, const std::string& value) override;
    // "" gives "system"; "system" gives the key names in their fixed order, "env" last.
    void enumerate(const std::string& key, Keys& range) const override;
    // Throws NotImplementedException("Removing a key in a SystemConfiguration").
    void removeRaw(const std::string& key) override;
};

} // namespace Tovra::Util

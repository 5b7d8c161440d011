// A configuration over one registry key (RegistryKey): "a.b.c" is the value "c" of the subkey
// "a\b" below the root path. Every operation opens and closes its own RegistryKey, so every read
// sees what an earlier write (in this or another process) stored.
//
// Reads by type: REG_SZ as stored, REG_EXPAND_SZ expanded, REG_BINARY as the raw bytes, REG_DWORD
// and REG_QWORD as signed decimal text; other types (REG_MULTI_SZ, …) read as absent. Writes are
// REG_SZ. removeRaw throws NotImplementedException.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <string>

namespace Tovra::Util {

class WinRegistryConfiguration : public AbstractConfiguration {
public:
    using Ptr = AutoPtr<WinRegistryConfiguration>;

    // A "\" is appended to rootPath unless it is empty or ends with one.
    explicit WinRegistryConfiguration(const std::string& rootPath, unsigned long extraSam = 0);

protected:
    ~WinRegistryConfiguration() override;
    bool getRaw(const std::string& key, std::string& value) const override;
    void setRaw(const std::string& key, const std::string& value) override;
    void enumerate(const std::string& key, Keys& range) const override;
    void removeRaw(const std::string& key) override;

    // The full registry key path and the value name that a dotted key designates.
    std::string convertToRegFormat(const std::string& key, std::string& value) const;

private:
    std::string _rootPath;
    unsigned long _extraSam;
};

} // namespace Tovra::Util

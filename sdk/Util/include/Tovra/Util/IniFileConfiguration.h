// A configuration read from an INI file.
//
// Each line is trimmed. Empty lines and lines starting with ";" or "#" are skipped; "[name]"
// starts a section; "key = value" (both trimmed; a line without "=" is a key with an empty value)
// defines "name.key", or "key" before the first section. Nothing is escaped or continued.
// Keys are looked up case-insensitively (ASCII), as Windows treats INI files; the spelling of the
// first definition is the one enumerated. Values may be set and removed in memory; nothing is
// written back to the file.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <istream>
#include <map>
#include <string>

namespace Tovra::Util {

class IniFileConfiguration : public AbstractConfiguration {
public:
    using Ptr = AutoPtr<IniFileConfiguration>;

    IniFileConfiguration();
    explicit IniFileConfiguration(std::istream& istr);
    // Throws OpenFileException with the path when the file cannot be opened.
    explicit IniFileConfiguration(const std::string& path);

    // Replaces the whole content by what the stream holds, under the configuration's mutex.
    void load(std::istream& istr);
    // Throws OpenFileException with the path; the content is then left unchanged.
    void load(const std::string& path);

protected:
    ~IniFileConfiguration() override;

    bool getRaw(const std::string& key, std::string& value) const override;
    void setRaw(const std::string& key, const std::string& value) override;
    void enumerate(const std::string& key, Keys& range) const override;
    // Erases the key itself and every key below it.
    void removeRaw(const std::string& key) override;

private:
    struct ICompare {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using IStringMap = std::map<std::string, std::string, ICompare>;

    void parseLine(const std::string& line);

    IStringMap _map;
    std::string _sectionKey;
};

} // namespace Tovra::Util

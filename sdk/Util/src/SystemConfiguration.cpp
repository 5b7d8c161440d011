/*
 * Exposes read-only system properties under "system." and environment variables under
 * "system.env.", computing each value when it is looked up rather than storing it. Lookups in
 * "system." go through a table of name and query-function pairs, and the same table drives
 * enumeration. Setting a key throws InvalidAccessException and removing one throws
 * NotImplementedException.
 */
#include "Tovra/Util/SystemConfiguration.h"

#include "SystemInfo.h"
#include "Tovra/DateTime.h"
#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/Process.h"

#include <string_view>

namespace Tovra::Util {

namespace {

// Also a prefix of ENV_PREFIX, so getRaw has to test ENV_PREFIX first.
constexpr std::string_view PREFIX = "system.";
constexpr std::string_view ENV_PREFIX = "system.env.";

std::string dateTime() { return DateTimeFormatter::format(DateTime(), "%Y-%m-%dT%H:%M:%S%z"); }
std::string pid() { return std::to_string(Process::id()); }

// One enumerable property: its name after "system." and the function that produces its current
// value.
struct Entry {
    const char* name;
    std::string (*query)();
};

// The enumeration order of "system" is the order of this table, followed by "env".
constexpr Entry ENTRIES[] = {
    {"osName", SystemInfo::osName},
    {"osVersion", SystemInfo::osVersion},
    {"osArchitecture", SystemInfo::osArchitecture},
    {"nodeName", Environment::nodeName},
    {"nodeId", SystemInfo::nodeId},
    {"currentDir", SystemInfo::currentDir},
    {"homeDir", SystemInfo::homeDir},
    {"configHomeDir", SystemInfo::configHomeDir},
    {"cacheHomeDir", SystemInfo::cacheHomeDir},
    {"dataHomeDir", SystemInfo::dataHomeDir},
    {"stateHomeDir", SystemInfo::stateHomeDir},
    {"tempHomeDir", SystemInfo::tempHomeDir},
    {"tempDir", SystemInfo::tempDir},
    {"configDir", SystemInfo::configDir},
    {"dateTime", dateTime},
    {"pid", pid},
};

} // namespace

SystemConfiguration::SystemConfiguration() = default;
SystemConfiguration::~SystemConfiguration() = default;

bool SystemConfiguration::getRaw(const std::string& key, std::string& value) const
{
    // Tested before PREFIX; otherwise "system.env.HOME" would fall through to the table, find no
    // entry named "env.HOME" and return false.
    if (key.starts_with(ENV_PREFIX)) {
        const std::string name = key.substr(ENV_PREFIX.size());
        // "system.env." with nothing after it is not a variable and yields false without any
        // query.
        return !name.empty() && SystemInfo::environmentVariable(name, value);
    }
    if (!key.starts_with(PREFIX)) return false;
    const std::string_view name = std::string_view(key).substr(PREFIX.size());
    // Linear search over the table, e.g. "system.pid" strips to "pid" and calls pid(), which
    // formats the process id in decimal.
    for (const auto& entry : ENTRIES) {
        if (name == entry.name) {
            value = entry.query();
            return true;
        }
    }
    return false;
}

void SystemConfiguration::setRaw(const std::string& key, const std::string&)
{
    throw InvalidAccessException("Attempt to modify a system property", key);
}

void SystemConfiguration::enumerate(const std::string& key, Keys& range) const
{
    // The root lists only "system", "system" lists the table names followed by "env", and every
    // other key lists nothing, so environment variables themselves are never enumerated.
    if (key.empty()) {
        range.push_back("system");
    } else if (key == "system") {
        for (const auto& entry : ENTRIES) range.push_back(entry.name);
        range.push_back("env");
    }
}

void SystemConfiguration::removeRaw(const std::string&)
{
    throw NotImplementedException("Removing a key in a SystemConfiguration");
}

} // namespace Tovra::Util

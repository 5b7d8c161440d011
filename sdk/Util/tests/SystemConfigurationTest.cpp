/*
 * Tests the read-only "system" tree of SystemConfiguration: how its keys are listed and in what
 * order, that each key has a value, the shape of the directory, node id and time values, lookups
 * in the live environment, the XDG fallbacks outside Windows, and that writes and removals are
 * refused. Each test builds its own configuration. The environment tests depend on
 * ScopedEnvironment undoing its changes when it leaves scope, which the checks after the inner
 * block confirm.
 */
#include "ScopedEnvironment.h"
#include "Tovra/Exception.h"
#include "Tovra/Process.h"
#include "Tovra/Util/SystemConfiguration.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

#ifdef _WIN32
// Every directory value must end with this character, including values taken as they are from an
// environment variable.
constexpr char SEPARATOR = '\\';
// The variable behind system.configHomeDir.
constexpr const char* CONFIG_HOME_VARIABLE = "APPDATA";
constexpr const char* CONFIG_HOME_VALUE = "C:\\Config Home";
#else
constexpr char SEPARATOR = '/';
constexpr const char* CONFIG_HOME_VARIABLE = "XDG_CONFIG_HOME";
constexpr const char* CONFIG_HOME_VALUE = "/config home";
#endif

// keys("system") is compared to this whole vector with ==, so the order here is part of the
// contract, not only the set of names.
const AbstractConfiguration::Keys SYSTEM_KEYS = {"osName", "osVersion", "osArchitecture", "nodeName", "nodeId", "currentDir",
                                                 "homeDir", "configHomeDir", "cacheHomeDir", "dataHomeDir", "stateHomeDir",
                                                 "tempHomeDir", "tempDir", "configDir", "dateTime", "pid", "env"};

} // namespace

TEST(SystemConfigurationTest, KeysInTheirOrder)
{
    AutoPtr<SystemConfiguration> cfg(new SystemConfiguration);
    // Only "system" sits at the root. "system.env" lists no children even though variables can be
    // read under it, and an unknown prefix gives an empty list, not an exception.
    EXPECT_EQ(cfg->keys(), AbstractConfiguration::Keys{"system"});
    EXPECT_EQ(cfg->keys("system"), SYSTEM_KEYS);
    EXPECT_TRUE(cfg->keys("system.env").empty());
    EXPECT_TRUE(cfg->keys("other").empty());
}

TEST(SystemConfigurationTest, EveryKeyAnswers)
{
    AutoPtr<SystemConfiguration> cfg(new SystemConfiguration);
    for (const auto& name : SYSTEM_KEYS) {
        // "env" is skipped because it only prefixes variable names, as KeysInTheirOrder shows by
        // listing nothing under it.
        if (name == "env") continue;
        EXPECT_FALSE(cfg->getString("system." + name).empty()) << name;
    }
    for (const char* dir : {"currentDir", "homeDir", "configHomeDir", "cacheHomeDir", "dataHomeDir", "stateHomeDir", "tempHomeDir", "tempDir", "configDir"}) {
        EXPECT_EQ(cfg->getString(std::string("system.") + dir).back(), SEPARATOR) << dir;
    }
    // The node id must be exactly 12 lowercase hex digits. The date and time must be UTC to the
    // second with a trailing Z, for example 2024-01-02T03:04:05Z.
    EXPECT_TRUE(std::regex_match(cfg->getString("system.nodeId"), std::regex("[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(cfg->getString("system.dateTime"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(cfg->getInt64("system.pid"), Process::id());
    // has() is true only for a full leaf name: the "system" branch, an unknown leaf and a name
    // without the prefix all report absent.
    EXPECT_FALSE(cfg->has("system"));
    EXPECT_FALSE(cfg->has("system.bogus"));
    EXPECT_FALSE(cfg->has("osName"));
}

TEST(SystemConfigurationTest, EnvironmentAndDirectoryVariables)
{
    AutoPtr<SystemConfiguration> cfg(new SystemConfiguration);
    {
        // The configuration already exists before these variables are set, so the reads below show
        // that values come from the environment at read time, not at construction.
        TovraTest::ScopedEnvironment env;
        env.set("TOVRA_CONFIG_TEST", "a value");
        env.set(CONFIG_HOME_VARIABLE, CONFIG_HOME_VALUE);
        EXPECT_EQ(cfg->getString("system.env.TOVRA_CONFIG_TEST"), "a value");
        // The variable's value is returned with a separator appended, so "/config home" reads as
        // "/config home/".
        EXPECT_EQ(cfg->getString("system.configHomeDir"), std::string(CONFIG_HOME_VALUE) + SEPARATOR);
        EXPECT_EQ(cfg->expand("${system.env.TOVRA_CONFIG_TEST}"), "a value");
    }
    // Once the variable is removed, the key is absent and expand falls back to the ":-" default.
    // An empty variable name also counts as absent.
    EXPECT_FALSE(cfg->has("system.env.TOVRA_CONFIG_TEST"));
    EXPECT_FALSE(cfg->has("system.env."));
    EXPECT_EQ(cfg->expand("${system.env.TOVRA_CONFIG_TEST:-unset}"), "unset");
}

#ifndef _WIN32
// A relative XDG_CONFIG_HOME is ignored and falls back to $HOME/.config/. An unset XDG_DATA_HOME
// gives $HOME/.local/share/. An absolute value that already ends in "/" keeps a single separator.
// An unset TMPDIR gives /tmp/.
TEST(SystemConfigurationTest, XdgDefaultsAndRelativeValues)
{
    AutoPtr<SystemConfiguration> cfg(new SystemConfiguration);
    TovraTest::ScopedEnvironment env;
    env.set("HOME", "/home/someone");
    env.set("XDG_CONFIG_HOME", "relative/dir");
    env.unset("XDG_DATA_HOME");
    env.set("XDG_CACHE_HOME", "/var/cache/someone/");
    env.unset("TMPDIR");
    EXPECT_EQ(cfg->getString("system.homeDir"), "/home/someone/");
    EXPECT_EQ(cfg->getString("system.configHomeDir"), "/home/someone/.config/");
    EXPECT_EQ(cfg->getString("system.dataHomeDir"), "/home/someone/.local/share/");
    EXPECT_EQ(cfg->getString("system.cacheHomeDir"), "/var/cache/someone/");
    EXPECT_EQ(cfg->getString("system.tempDir"), "/tmp/");
    EXPECT_EQ(cfg->getString("system.configDir"), "/etc/");
}
#endif

TEST(SystemConfigurationTest, ReadOnly)
{
    AutoPtr<SystemConfiguration> cfg(new SystemConfiguration);
    try {
        // Writing throws InvalidAccessException and removing throws NotImplementedException. The
        // value is still readable afterwards.
        cfg->setString("system.osName", "x");
        FAIL() << "setString succeeded";
    } catch (const InvalidAccessException& exc) {
        EXPECT_EQ(exc.displayText(), "Invalid access: Attempt to modify a system property: system.osName");
    }
    try {
        cfg->remove("system.osName");
        FAIL() << "remove succeeded";
    } catch (const NotImplementedException& exc) {
        EXPECT_EQ(exc.displayText(), "Not implemented: Removing a key in a SystemConfiguration");
    }
    EXPECT_TRUE(cfg->has("system.osName"));
}

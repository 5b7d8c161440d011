// A scripted dialog back end with the program's templates, and per-user settings that start
// empty and are removed afterwards: on Linux under a temporary XDG_CONFIG_HOME, on Windows (the
// test's Wine prefix) the settings key itself.
#pragma once

#include "Resources.h"
#include "ScopedEnvironment.h"
#include "Settings.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/Notification.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/UI/ScriptedBackend.h"
#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace DialogTest {

inline void deleteKeyIfPresent(const std::string& path)
{
    Tovra::Util::RegistryKey key(path, false);
    if (key.exists()) key.deleteKey();
}

// Every string value below the key, as "subkey\name=value" lines, for checks that something
// was never stored.
inline std::string dumpKey(const std::string& path)
{
    std::string out;
    Tovra::Util::RegistryKey key(path, true);
    if (!key.exists()) return out;
    for (const auto& name : key.values()) {
        auto type = key.type(name);
        if (type == Tovra::Util::RegistryKey::REGT_STRING || type == Tovra::Util::RegistryKey::REGT_STRING_EXPAND)
            out += path + "\\" + name + "=" + key.getString(name) + "\n";
    }
    for (const auto& sub : key.subKeys()) out += dumpKey(path + "\\" + sub);
    return out;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        std::random_device rd;
        _configDir = std::filesystem::temp_directory_path() / ("quorvex-dialog-test-" + std::to_string(rd()));
        std::filesystem::create_directories(_configDir);
        env.set("XDG_CONFIG_HOME", _configDir.string());
#endif
        deleteKeyIfPresent(Quorvex::settingsKey);
        Tovra::NotificationQueue::defaultQueue().clear();
        Quorvex::registerResources();
        auto b = std::make_unique<Tovra::UI::ScriptedBackend>();
        ui = b.get();
        Tovra::UI::setBackend(std::move(b));
    }

    void TearDown() override
    {
        EXPECT_TRUE(ui->handlerErrors().empty()) << ui->handlerErrors().front();
        Tovra::UI::setBackend(nullptr);
        Tovra::NotificationQueue::defaultQueue().clear();
        deleteKeyIfPresent(Quorvex::settingsKey);
#ifndef _WIN32
        std::error_code ec;
        std::filesystem::remove_all(_configDir, ec);
#endif
    }

    Tovra::Util::WinRegistryConfiguration::Ptr settings() { return Quorvex::openUserSettings(); }

    Tovra::UI::ScriptedBackend* ui = nullptr;
    // Restored after TearDown, when the fixture ends.
    TovraTest::ScopedEnvironment env;
#ifndef _WIN32
    std::filesystem::path _configDir;
#endif
};

} // namespace DialogTest

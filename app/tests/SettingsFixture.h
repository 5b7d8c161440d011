// A fixture that gives each test empty per-user settings, and environment variables (env) set
// for the test and restored afterwards.
//
// On Linux the settings store moves to a temporary XDG_CONFIG_HOME. On Windows the tests use
// the real settings key and the real Internet settings, so they run only under Wine, whose
// prefix belongs to the build tree; the key is deleted before and after each test.
#pragma once

#include "ScopedEnvironment.h"
#include "Settings.h"
#include "Tovra/FilePath.h"
#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace QuorvexTest {

namespace fs = std::filesystem;

inline bool runningUnderWine()
{
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        _dir = fs::temp_directory_path() / ("quorvan-settings-" + std::to_string(rd()));
        fs::create_directories(_dir);
#ifdef _WIN32
        if (!runningUnderWine()) GTEST_SKIP() << "changes the per-user settings; runs under Wine only";
        deleteSettings();
#else
        env.set("XDG_CONFIG_HOME", Tovra::FilePath::toUTF8(_dir));
#endif
    }

    void TearDown() override
    {
#ifdef _WIN32
        if (runningUnderWine()) deleteSettings();
#endif
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

    // A file (with its directories) below the test's temporary directory; returns its path.
    // Paths use "/" here and come back with the platform's separator.
    std::string makeFile(const std::string& relative)
    {
        const fs::path path = _dir / Tovra::FilePath::fromUTF8(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return Tovra::FilePath::toUTF8(path);
    }
    std::string tempDir(const std::string& relative = std::string()) const
    {
        fs::path path = relative.empty() ? _dir : _dir / Tovra::FilePath::fromUTF8(relative);
        return Tovra::FilePath::toUTF8(path.make_preferred());
    }

    // Every value stored below the settings key, as "key:name=data", to show what was remembered.
    static std::vector<std::string> storedValues()
    {
        std::vector<std::string> found;
        std::function<void(const std::string&)> walk = [&](const std::string& path) {
            Tovra::Util::RegistryKey key(path, true);
            if (!key.exists()) return;
            for (const std::string& name : key.values()) {
                const bool text = key.type(name) == Tovra::Util::RegistryKey::REGT_STRING;
                found.push_back(path + ":" + name + "=" + (text ? key.getString(name) : std::to_string(key.getInt(name))));
            }
            for (const std::string& sub : key.subKeys()) walk(path + "\\" + sub);
        };
        walk(Quorvex::settingsKey);
        return found;
    }

    TovraTest::ScopedEnvironment env;

private:
#ifdef _WIN32
    static void deleteSettings()
    {
        Tovra::Util::RegistryKey key(Quorvex::settingsKey);
        if (key.exists()) key.deleteKey();
        // The maker's key too, unless something else lives there.
        Tovra::Util::RegistryKey maker("HKEY_CURRENT_USER\\Software\\Quorvan");
        if (maker.exists() && maker.subKeys().empty() && maker.values().empty()) maker.deleteKey();
    }
#endif
    fs::path _dir;
};

} // namespace QuorvexTest

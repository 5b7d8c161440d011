// A registry key of the test's own: on Windows HKEY_CURRENT_USER\Software\QuorvanTest-<pid> in
// the real registry; elsewhere the same key in a file store under a temporary XDG_CONFIG_HOME
// (and system directory), so the user's own settings are never touched. The key is deleted
// and the directory removed at the end.
#pragma once

#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace TovraTest {

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        _keyPath = "HKEY_CURRENT_USER\\Software\\QuorvanTest-" + std::to_string(::GetCurrentProcessId());
        // Wine hands out the same small process ids again: a run that crashed left its key.
        removeKey();
#else
        std::random_device rd;
        _dir = std::filesystem::temp_directory_path() / ("quorvan-registry-" + std::to_string(rd()));
        std::filesystem::create_directories(_dir / "system");
        _savedConfigHome = saveEnv("XDG_CONFIG_HOME");
        _savedSystemDir = saveEnv("QUORVAN_SYSTEM_CONFIG_DIR");
        ::setenv("XDG_CONFIG_HOME", _dir.c_str(), 1);
        ::setenv("QUORVAN_SYSTEM_CONFIG_DIR", (_dir / "system").c_str(), 1);
        _keyPath = "HKEY_CURRENT_USER\\Software\\QuorvanTest-" + std::to_string(::getpid());
#endif
    }

    void TearDown() override
    {
        removeKey();
#ifndef _WIN32
        restoreEnv("XDG_CONFIG_HOME", _savedConfigHome);
        restoreEnv("QUORVAN_SYSTEM_CONFIG_DIR", _savedSystemDir);
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
#endif
    }

    // The full path of a key below the test key ("" for the test key itself).
    std::string keyPath(const std::string& sub = std::string()) const
    {
        return sub.empty() ? _keyPath : _keyPath + "\\" + sub;
    }

#ifndef _WIN32
    std::filesystem::path userFile() const { return _dir / "quorvan" / "HKEY_CURRENT_USER.reg"; }
    std::filesystem::path dir() const { return _dir; }
#endif

private:
    void removeKey()
    {
        try {
            Tovra::Util::RegistryKey key(_keyPath, false);
            if (key.exists()) key.deleteKey();
        } catch (...) {
        }
    }

#ifndef _WIN32
    struct SavedEnv {
        bool set = false;
        std::string value;
    };
    static SavedEnv saveEnv(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? SavedEnv{true, v} : SavedEnv{};
    }
    static void restoreEnv(const char* name, const SavedEnv& saved)
    {
        if (saved.set)
            ::setenv(name, saved.value.c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::filesystem::path _dir;
    SavedEnv _savedConfigHome;
    SavedEnv _savedSystemDir;
#endif
    std::string _keyPath;
};

} // namespace TovraTest

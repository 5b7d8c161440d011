// A registry key of the test's own: on Windows HKEY_CURRENT_USER\Software\QuorvanTest-<pid> in
// the real registry; elsewhere the same key in a file store under a temporary XDG_CONFIG_HOME
// (and system directory), so the user's own settings are never touched. The key is deleted
// and the directory removed at the end.
#pragma once

#include "ScopedEnvironment.h"
#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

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
        env.set("XDG_CONFIG_HOME", _dir.string());
        env.set("QUORVAN_SYSTEM_CONFIG_DIR", (_dir / "system").string());
        _keyPath = "HKEY_CURRENT_USER\\Software\\QuorvanTest-" + std::to_string(::getpid());
#endif
    }

    void TearDown() override
    {
        removeKey();
#ifndef _WIN32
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

    // Variables set for the test; restored when the fixture ends, after TearDown has removed the
    // key from the file store that the Linux ones point at.
    ScopedEnvironment env;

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
    std::filesystem::path _dir;
#endif
    std::string _keyPath;
};

} // namespace TovraTest

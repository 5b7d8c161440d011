// Environment variables set or unset for a scope (a test, a fixture, a block) and put back as
// they were when the scope ends: the previous value, or the variable's absence.
//
// Each variable is saved the first time it is changed here, so setting it again keeps the value
// from before the scope. Not thread-safe: the environment is the process's, so only the test's
// own thread may change it, while no other thread reads it.
//
// On Windows a change reaches both the process environment block (what Win32 calls and child
// processes read) and the C runtime's copy (what getenv reads). The C runtime holds no empty
// variable: an empty value is absent there.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include "Tovra/UnicodeConverter.h"

#include <windows.h>
#endif

namespace TovraTest {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // One variable set (or, with std::nullopt, unset) from the start.
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : _saved) apply(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // std::nullopt unsets the variable.
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!_saved.count(name)) _saved[name] = current(name);
        apply(name, value);
    }
    void unset(const std::string& name) { set(name, std::nullopt); }

    static std::optional<std::string> current(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value)
    {
#ifdef _WIN32
        // _putenv_s writes the block too, but reads the text in the ANSI code page; the wide
        // call after it puts the UTF-8 text there intact.
        ::_putenv_s(name.c_str(), value ? value->c_str() : "");
        const std::wstring wideName = Tovra::UnicodeConverter::toWide(name);
        const std::wstring wideValue = value ? Tovra::UnicodeConverter::toWide(*value) : std::wstring();
        ::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
#else
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
#endif
    }

    std::map<std::string, std::optional<std::string>> _saved;
};

} // namespace TovraTest

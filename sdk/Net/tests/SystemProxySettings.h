// The system's proxy settings for one test, restored after it: on Windows the per-user Internet
// settings of the test's prefix ("AutoConfigURL", "ProxyEnable", "ProxyServer",
// "ProxyOverride"), on Linux the environment variables that stand for them, for this process
// and as "NAME=value" entries for a child's environment.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace Tovra::Net::Testing {

// Wine's WinHTTP (8.0) hands back only the first proxy of a script's list.
inline bool scriptListsKeepOnlyTheirFirstProxy()
{
#ifdef _WIN32
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

class SystemProxySettings {
public:
    SystemProxySettings() { clear(); }
    ~SystemProxySettings() { restore(); }
    SystemProxySettings(const SystemProxySettings&) = delete;
    SystemProxySettings& operator=(const SystemProxySettings&) = delete;

    // A script decides; for plain http:// targets as well as https://.
    void useScript(const std::string& url)
    {
#ifdef _WIN32
        setValue(L"AutoConfigURL", url);
#else
        setVariable("https_proxy", "pac+" + url);
        setVariable("http_proxy", "pac+" + url);
#endif
    }

    // Entries for a child process: the variables set here, and empty ones for the others, so
    // that nothing of the test's own environment decides.
    std::vector<std::string> childEnvironment() const
    {
        std::vector<std::string> entries;
        for (const char* name : VARIABLES) {
            const auto set = _set.find(name);
            entries.push_back(std::string(name) + "=" + (set == _set.end() ? "" : set->second));
        }
        return entries;
    }

private:
#ifdef _WIN32
    static constexpr const wchar_t* KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    static constexpr const wchar_t* VALUES[] = {L"AutoConfigURL", L"ProxyServer", L"ProxyOverride"};

    static void setValue(const wchar_t* name, const std::string& text)
    {
        const std::wstring value(text.begin(), text.end());
        ::RegSetKeyValueW(HKEY_CURRENT_USER, KEY, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    void clear()
    {
        for (const wchar_t* name : VALUES) ::RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, name);
        const DWORD off = 0;
        ::RegSetKeyValueW(HKEY_CURRENT_USER, KEY, L"ProxyEnable", REG_DWORD, &off, sizeof off);
    }
    void restore() { clear(); }
#endif
    static constexpr const char* VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                                "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
#ifndef _WIN32
    void setVariable(const char* name, const std::string& value)
    {
        _set[name] = value;
        ::setenv(name, value.c_str(), 1);
    }
    void clear()
    {
        for (const char* name : VARIABLES) {
            if (const char* value = std::getenv(name)) _saved[name] = value;
            ::unsetenv(name);
        }
    }
    void restore()
    {
        for (const char* name : VARIABLES) ::unsetenv(name);
        for (const auto& [name, value] : _saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::map<std::string, std::string> _saved;
#endif
    std::map<std::string, std::string> _set;
};

} // namespace Tovra::Net::Testing

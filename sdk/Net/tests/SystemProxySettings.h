// The system's proxy settings for one test, put back as they were after it: on Windows the
// per-user Internet settings of the test's prefix ("AutoConfigURL", "ProxyEnable",
// "ProxyServer", "ProxyOverride"), on Linux the environment variables that stand for them, for
// this process and as "NAME=value" entries for a child's environment.
//
// Construction saves the settings and switches the system proxy off; destruction restores what
// was saved. Only the test's own thread may use an object, while no other thread reads the
// settings. The Windows tests that use it take turns on the shared prefix (quorvan-user).
#pragma once

#include "ScopedEnvironment.h"

#include <map>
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
    SystemProxySettings()
    {
#ifdef _WIN32
        for (const wchar_t* name : VALUES) _saved.push_back(save(name));
#endif
        clear();
    }
    ~SystemProxySettings()
    {
#ifdef _WIN32
        for (const SavedValue& value : _saved) restore(value);
#endif
    }
    SystemProxySettings(const SystemProxySettings&) = delete;
    SystemProxySettings& operator=(const SystemProxySettings&) = delete;

    // The system proxy off: no server, no script.
    void clear()
    {
#ifdef _WIN32
        for (const wchar_t* name : VALUES) ::RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, name);
        setNumber(L"ProxyEnable", 0);
#else
        // A GNOME session makes the desktop's settings count instead of the environment's.
        for (const char* name : {"GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION"}) _environment.unset(name);
        for (const char* name : VARIABLES) _environment.unset(name);
        _set.clear();
#endif
    }

    // One proxy ("host:port") for the https:// targets, which are all the tunnel's.
    void useServer(const std::string& hostAndPort)
    {
#ifdef _WIN32
        setText(L"ProxyServer", hostAndPort);
        setNumber(L"ProxyEnable", 1);
#else
        setVariable("https_proxy", "http://" + hostAndPort);
#endif
    }

    // A script decides; for plain http:// targets as well as https://.
    void useScript(const std::string& url)
    {
#ifdef _WIN32
        setText(L"AutoConfigURL", url);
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
    static constexpr const char* VARIABLES[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                                "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
#ifdef _WIN32
    static constexpr const wchar_t* KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    static constexpr const wchar_t* VALUES[] = {L"AutoConfigURL", L"ProxyEnable", L"ProxyServer", L"ProxyOverride"};

    // A value as it was, or its absence (present false).
    struct SavedValue {
        const wchar_t* name;
        bool present = false;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    static SavedValue save(const wchar_t* name)
    {
        SavedValue saved{name};
        const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
        DWORD size = 0;
        if (::RegGetValueW(HKEY_CURRENT_USER, KEY, name, flags, &saved.type, nullptr, &size) != ERROR_SUCCESS)
            return saved;
        saved.data.resize(size);
        saved.present = ::RegGetValueW(HKEY_CURRENT_USER, KEY, name, flags, &saved.type, saved.data.data(), &size) ==
                        ERROR_SUCCESS;
        saved.data.resize(size);
        return saved;
    }
    static void restore(const SavedValue& saved)
    {
        if (saved.present)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, KEY, saved.name, saved.type, saved.data.data(), DWORD(saved.data.size()));
        else
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, saved.name);
    }
    static void setText(const wchar_t* name, const std::string& text)
    {
        const std::wstring value(text.begin(), text.end());
        ::RegSetKeyValueW(HKEY_CURRENT_USER, KEY, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    static void setNumber(const wchar_t* name, DWORD number)
    {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, KEY, name, REG_DWORD, &number, sizeof number);
    }

    std::vector<SavedValue> _saved;
#else
    void setVariable(const char* name, const std::string& value)
    {
        _set[name] = value;
        _environment.set(name, value);
    }

    TovraTest::ScopedEnvironment _environment;
#endif
    std::map<std::string, std::string> _set;
};

} // namespace Tovra::Net::Testing

// Win32: the system's proxy decision through WinHTTP: the user's Internet settings, their
// auto-configuration script or auto-detection (WPAD), then the static proxy with its bypass
// list, as Internet Explorer and Edge decide.
#include "ProxyResolverPlatform.h"

#include "Tovra/Exception.h"
#include "Tovra/ProxyBypass.h"
#include "Tovra/String.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>
#include <winhttp.h>

namespace Tovra::Net {

namespace {

using UnicodeConverter::fromWide;
using UnicodeConverter::toWide;

const char* const FAILED = "proxy auto-configuration failed: ";
const wchar_t* const INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Takes over a string that WinHTTP allocated.
std::string take(LPWSTR& text)
{
    if (!text) return std::string();
    std::string value = fromWide(text);
    ::GlobalFree(text);
    text = nullptr;
    return value;
}

std::string registryString(const wchar_t* name)
{
    wchar_t buffer[2048];
    DWORD size = sizeof buffer;
    // REG_EXPAND_SZ is only accepted together with RRF_NOEXPAND (Wine refuses it otherwise); a
    // URL or a host list has nothing to expand.
    if (::RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, buffer, &size) != ERROR_SUCCESS)
        return std::string();
    return trim(fromWide(buffer));
}

DWORD registryNumber(const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return 0;
    return value;
}

struct InternetSettings {
    bool autoDetect = false;
    std::string scriptURL;
    std::string proxy; // the static proxy list, when switched on
    std::string bypass;
};

// WinHTTP's reading of the user's settings, completed from the registry values where it is
// silent: Wine's WinHTTP reads only the binary connection settings, which the values mirror.
InternetSettings readSettings()
{
    InternetSettings settings;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        settings.autoDetect = config.fAutoDetect != FALSE;
        settings.scriptURL = take(config.lpszAutoConfigUrl);
        settings.proxy = take(config.lpszProxy);
        settings.bypass = take(config.lpszProxyBypass);
    }
    if (settings.scriptURL.empty()) settings.scriptURL = registryString(L"AutoConfigURL");
    if (settings.proxy.empty() && registryNumber(L"ProxyEnable") != 0) {
        settings.proxy = registryString(L"ProxyServer");
        settings.bypass = registryString(L"ProxyOverride");
    }
    return settings;
}

struct AutoAnswer {
    DWORD error = ERROR_SUCCESS;
    bool named = false; // a list of proxies rather than DIRECT
    std::string proxy;
    std::string bypass;
};

// WinHttpGetProxyForUrl on its own session; the limit bounds the script's download, the
// caller's deadline the whole (evaluation included).
AutoAnswer askWinHttp(const std::wstring& url, const std::wstring& scriptURL, bool detect, int limitMs)
{
    AutoAnswer answer;
    HINTERNET session = ::WinHttpOpen(L"Quorvan", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        answer.error = ::GetLastError();
        return answer;
    }
    ::WinHttpSetTimeouts(session, limitMs, limitMs, limitMs, limitMs);
    // One of the two: Wine refuses both at once (ERROR_INVALID_PARAMETER). A script the user
    // named goes before one that auto-detection might find.
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!scriptURL.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptURL.c_str();
    } else if (detect) {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
        answer.named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        answer.proxy = take(info.lpszProxy);
        answer.bypass = take(info.lpszProxyBypass);
    } else {
        answer.error = ::GetLastError();
    }
    ::WinHttpCloseHandle(session);
    return answer;
}

// Why a script could not be used, in words. WinHTTP only says that the download failed; a
// fetch of our own (http:// only) names the reason.
std::string reasonOf(DWORD error, const std::string& scriptURL, const Timespan& timeout)
{
    switch (error) {
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
        try {
            ProxyResolver::fetchScript(scriptURL, timeout);
        } catch (const Exception& exc) {
            return "cannot fetch " + withoutUserInfo(scriptURL) + ": " + exc.message();
        }
        return "cannot fetch " + withoutUserInfo(scriptURL);
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
        return "auto-detection found no script";
    case ERROR_WINHTTP_TIMEOUT:
        return "no answer within " + std::to_string(timeout.totalSeconds()) + " s";
    default:
        // ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT on Windows; Wine's script runner reports others.
        return "the script gave no usable answer (WinHTTP error " + std::to_string(error) + ")";
    }
}

ProxyRoute routeOf(const std::string& list, const std::string& bypass, const URI& target)
{
    if (list.empty() || bypassesProxy(bypass, target.getHost(), target.getPort())) return {ProxyRouteEntry{}};
    return parseProxyList(list);
}

} // namespace

ProxyDecision resolveOnPlatform(const URI& target, const Timespan& timeout)
{
    const InternetSettings settings = readSettings();
    ProxyDecision fallback{routeOf(settings.proxy, settings.bypass, target), "",
                           settings.proxy.empty() ? "none" : "system settings"};
    if (settings.scriptURL.empty() && !settings.autoDetect) return fallback;

    const std::wstring url = toWide(target.toString());
    const std::wstring scriptURL = toWide(settings.scriptURL);
    const bool detect = settings.autoDetect;
    const int limitMs = int(std::max<Timespan::TimeDiff>(timeout.totalMilliseconds(), 1));
    const auto answer = callWithin<AutoAnswer>(timeout, [=] { return askWinHttp(url, scriptURL, detect, limitMs); });
    const std::string source = !settings.scriptURL.empty() ? "automatic (script: " + withoutUserInfo(settings.scriptURL) + ")"
                                                           : "automatic (detected)";
    if (!answer) {
        fallback.failure = FAILED + ("no answer within " + std::to_string(timeout.totalSeconds()) + " s");
        fallback.source = source;
        return fallback;
    }
    if (answer->error == ERROR_SUCCESS) {
        ProxyRoute route = answer->named ? routeOf(answer->proxy, answer->bypass, target) : ProxyRoute{ProxyRouteEntry{}};
        return ProxyDecision{route.empty() ? ProxyRoute{ProxyRouteEntry{}} : route, "", source};
    }
    // Auto-detection that finds nothing is the normal case of a network without a script: the
    // static settings decide, without a word.
    if (settings.scriptURL.empty() && answer->error == ERROR_WINHTTP_AUTODETECTION_FAILED) return fallback;
    fallback.failure = FAILED + reasonOf(answer->error, settings.scriptURL, timeout);
    fallback.source = source;
    return fallback;
}

} // namespace Tovra::Net

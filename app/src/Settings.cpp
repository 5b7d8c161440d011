/*
 * Reads and writes per-user settings in the registry and locates the external client programs a
 * tunnel launches. A client is taken from the path the application configuration names, after
 * environment expansion, when a file exists there; otherwise PATH is searched for its file name.
 * detectClientPrograms runs this search only for clients with no stored path, stores what it
 * finds, and falls back to PuTTY for SSH. initProxyConfig likewise seeds the proxy choice from the
 * system Internet settings only when the user has none. Dotted names become underscored key
 * segments so they do not add levels to a settings key.
 */
#include "Settings.h"

#include "ClientPrograms.h"
#include "SystemProxy.h"
#include "Tovra/Environment.h"
#include "Tovra/FilePath.h"
#include "Tovra/String.h"

#include <algorithm>
#include <filesystem>

namespace Quorvex {

using Tovra::Util::AbstractConfiguration;
using Tovra::Util::WinRegistryConfiguration;
namespace CP = ClientPrograms;

const char* const settingsKey = "HKEY_CURRENT_USER\\Software\\Quorvan\\Quorvex";

namespace {

// A directory of that name does not count: it cannot be started.
bool isFile(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(Tovra::FilePath::fromUTF8(path), ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string inDirectory(const std::string& dir, const std::string& fileName)
{
    // Callers pass a non-empty directory; findInPath skips empty entries before it gets here.
    const char last = dir.back();
    // A trailing separator of either kind is not doubled, so "dir/" plus "x" gives "dir/x" rather
    // than "dir//x".
    if (last == CP::directorySeparator || last == '/') return dir + fileName;
    return dir + CP::directorySeparator + fileName;
}

std::string findClient(const AbstractConfiguration& appConfig, const char* key, const char* fileName)
{
    const std::string configured = expandPath(appConfig.getString(key));
    // A configured path that is empty after expansion or names no file falls through to the PATH
    // search, so a stale setting does not hide an installed client.
    if (!configured.empty() && isFile(configured)) return configured;
    return findInPath(fileName);
}

} // namespace

// Each call opens a new configuration object over settingsKey; callers keep the returned pointer
// for as long as they use it.
WinRegistryConfiguration::Ptr openUserSettings() { return new WinRegistryConfiguration(settingsKey); }

std::string keySegment(std::string text)
{
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
}

std::string connectionKey(const std::string& host, const std::string& program, const std::string& name)
{
    // host and program have their dots replaced but name is appended as is; for example "srv.lan",
    // "ssh", "login" gives "Connections.srv_lan.ssh.login".
    return "Connections." + keySegment(host) + "." + keySegment(program) + "." + name;
}

std::string expandPath(const std::string& path) { return Tovra::Environment::expand(path); }

std::string findInPath(const std::string& fileName)
{
    const char separators[] = {CP::pathListSeparator, '\0'};
    for (std::string dir : Tovra::split(Tovra::Environment::get("PATH"), separators, true)) {
        // PATH entries may be quoted, so "\"C:\\Tools\"" is searched as C:\Tools. A lone quote
        // character is shorter than 2 and is left as is.
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
        if (dir.empty()) continue;
        const std::string candidate = inDirectory(dir, fileName);
        // The first directory in PATH order that holds the file wins.
        if (isFile(candidate)) return candidate;
    }
    // An empty string means not found, and findClient and detectClientPrograms treat it that way.
    return std::string();
}

std::string findSshClient(const AbstractConfiguration& appConfig)
{
    return findClient(appConfig, "sshPath", CP::sshFileName);
}

std::string findSftpClient(const AbstractConfiguration& appConfig)
{
    return findClient(appConfig, "sftpPath", CP::sftpFileName);
}

std::string findPuttyClient(const AbstractConfiguration& appConfig)
{
    return findClient(appConfig, "puttyPath", CP::puttyFileName);
}

std::string findRdpClient(const AbstractConfiguration& appConfig)
{
    return findClient(appConfig, "rdpPath", CP::rdpFileName);
}

std::string findVncClient(const AbstractConfiguration& appConfig)
{
    return findClient(appConfig, "vncPath", CP::vncFileName);
}

void detectClientPrograms(const AbstractConfiguration& appConfig)
{
    using Finder = std::string (*)(const AbstractConfiguration&);
    const struct {
        const char* key;
        Finder find;
        Finder fallback;
    } clients[] = {
        // PuTTY serves as the SSH client when there is no OpenSSH; the others have no stand-in.
        {"sshPath", findSshClient, findPuttyClient},
        {"sftpPath", findSftpClient, nullptr},
        {"rdpPath", findRdpClient, nullptr},
        {"vncPath", findVncClient, nullptr},
    };
    const auto settings = openUserSettings();
    for (const auto& client : clients) {
        // A stored path is kept even when nothing is there any more: connect reports that.
        if (!settings->getString(client.key, "").empty()) continue;
        std::string path = client.find(appConfig);
        // The fallback is tried only when the main search finds nothing, and only sshPath has one.
        if (path.empty() && client.fallback) path = client.fallback(appConfig);
        // Nothing is stored when both searches fail, so the next call searches again.
        if (!path.empty()) settings->setString(client.key, path);
    }
}

void initProxyConfig()
{
    const auto settings = openUserSettings();
    // An existing choice, even PROXY_NONE, is never overwritten; this only fills in a missing
    // value.
    if (settings->has(proxyChoiceKey)) return;
    const auto internetSettings = openInternetSettings();
    // isSystemProxyEnabled counts either the manual proxy switch or an auto-config URL as enabled.
    settings->setInt(proxyChoiceKey, isSystemProxyEnabled(*internetSettings) ? PROXY_SYSTEM : PROXY_NONE);
}

} // namespace Quorvex

// POSIX: system facts for SystemConfiguration from uname, getifaddrs, the environment and the XDG base directories.
#include "SystemInfo.h"

#include "Tovra/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Tovra::Util::SystemInfo {

namespace {

// Adds one '/' unless the path already ends in one, so an empty path becomes "/" and "/tmp"
// becomes "/tmp/"; every directory the functions below return ends in a separator.
std::string withSeparator(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

struct utsname unameInfo()
{
    // Zero-initialised, and the result of uname is not checked, so if the call fails each field
    // stays empty and osName, osVersion and osArchitecture return empty strings.
    struct utsname info {};
    ::uname(&info);
    return info;
}

// An XDG variable counts only when it holds an absolute path; the base-directory rules say to
// ignore relative ones.
bool xdgDirectory(const char* name, std::string& dir)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return false;
    dir = withSeparator(value);
    return true;
}

std::string xdgOrHome(const char* name, const char* homeRelative)
{
    // HOME=/home/me with XDG_CONFIG_HOME unset or relative gives "/home/me/" + ".config/" =
    // "/home/me/.config/", because homeDir always ends in '/'.
    std::string dir;
    if (xdgDirectory(name, dir)) return dir;
    return homeDir() + homeRelative;
}

} // namespace

std::string osName() { return unameInfo().sysname; }
std::string osVersion() { return unameInfo().release; }
std::string osArchitecture() { return unameInfo().machine; }

std::string nodeId()
{
    // Twelve zeros is the result when getifaddrs fails or no entry qualifies.
    std::string id = "000000000000";
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return id;
    // getifaddrs lists the link-layer entries in interface index order, so "first" is stable.
    for (auto* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Only link-layer entries carry a hardware address; loopback is skipped because its
        // address is not tied to the machine.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(ifa->ifa_addr);
        if (ll->sll_halen != 6) continue;
        const unsigned char* a = ll->sll_addr;
        // An all-zero six-byte address is skipped, so it can never be mistaken for a real one.
        if ((a[0] | a[1] | a[2] | a[3] | a[4] | a[5]) == 0) continue;
        // Twelve lowercase hex digits plus the terminator.
        char buf[13];
        std::snprintf(buf, sizeof(buf), "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
        id = buf;
        break;
    }
    ::freeifaddrs(list);
    return id;
}

std::string currentDir()
{
    // On ERANGE the buffer doubles (4096, 8192, ...) until the path fits; any other error throws.
    std::string buf(4096, '\0');
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) throw SystemException("Cannot get current directory", errno);
        buf.resize(buf.size() * 2);
    }
    return withSeparator(buf.c_str());
}

std::string homeDir()
{
    // A set but empty HOME falls through to the password database; the final fallback is the root
    // directory.
    if (const char* home = std::getenv("HOME"); home && *home) return withSeparator(home);
    if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return withSeparator(pw->pw_dir);
    return "/";
}

std::string configHomeDir() { return xdgOrHome("XDG_CONFIG_HOME", ".config/"); }
std::string dataHomeDir() { return xdgOrHome("XDG_DATA_HOME", ".local/share/"); }
std::string cacheHomeDir() { return xdgOrHome("XDG_CACHE_HOME", ".cache/"); }
std::string stateHomeDir() { return xdgOrHome("XDG_STATE_HOME", ".local/state/"); }

std::string tempHomeDir()
{
    // Unlike the XDG variables, a relative TMPDIR is accepted as it is.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return withSeparator(tmp);
    return "/tmp/";
}

std::string tempDir() { return tempHomeDir(); }
std::string configDir() { return "/etc/"; }

bool environmentVariable(const std::string& name, std::string& value)
{
    // A variable that is set but empty returns true with an empty value.
    const char* v = std::getenv(name.c_str());
    if (!v) return false;
    value = v;
    return true;
}

} // namespace Tovra::Util::SystemInfo

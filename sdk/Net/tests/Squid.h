// A real signing-in proxy for tests: Debian's Squid on a free loopback port, asking for the
// schemes it is given: Negotiate with a Kerberos keytab; NTLM through ntlm-test-auth.py, which
// checks an NTLMv2 answer for "user" / "password" (any domain); Basic with a password file
// holding "user" / "password". Every request must be signed in; CONNECT goes to any port of the
// loopback. See LinuxPeer.h for where it runs. The build names the directory of the NTLM helper
// in TOVRA_NET_TESTS_DIR.
#pragma once

#include "LinuxPeer.h"

#include <cctype>
#include <fstream>
#include <string>

namespace Tovra::Net::Testing {

class Squid {
public:
    static bool supported() { return LinuxPeer::supported(); }

    struct Schemes {
        bool basic = false;
        bool ntlm = false;
        // The keytab with the proxy's Kerberos key ("HTTP/127.0.0.1"); empty: no Negotiate.
        std::string negotiateKeytab;
    };

    explicit Squid(const Schemes& schemes, const std::string& tag = "0") : _peer("squid", tag)
    {
        const auto& dir = _peer.dir();
        std::ofstream passwords(dir / "passwords", std::ios::binary);
        // "password", hashed with openssl passwd -apr1 -salt quorvan.
        passwords << "user:$apr1$quorvan$TkutBQRdzb0jMOELJjTUe.\n";
        passwords.close();
        std::ofstream conf(dir / "squid.conf", std::ios::binary);
        const std::string d = LinuxPeer::nativePath(dir) + "/";
        conf << "http_port 127.0.0.1:" << _peer.port() << "\n"
             << "pid_filename " << d << "squid.pid\ncache_log " << d << "cache.log\naccess_log " << d << "access.log\n"
             << "cache deny all\ncache_mem 8 MB\ncoredump_dir " << d << "\nshutdown_lifetime 0 seconds\n"
             << "pinger_enable off\nnetdb_filename none\ndns_nameservers 127.0.0.1\n";
        if (!schemes.negotiateKeytab.empty())
            conf << "auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -s GSS_C_NO_NAME -k "
                 << schemes.negotiateKeytab << " -t none\nauth_param negotiate children 2\n";
        if (schemes.ntlm) {
            // A copy in the proxy's own directory, which Squid's user can read wherever the tree is.
            copyHelper(dir / "ntlm-test-auth.py");
            conf << "auth_param ntlm program /usr/bin/python3 " << d << "ntlm-test-auth.py\n"
                 << "auth_param ntlm children 2\n";
        }
        if (schemes.basic)
            conf << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << d << "passwords\n"
                 << "auth_param basic children 2\n";
        conf << "acl signedIn proxy_auth REQUIRED\nhttp_access allow localhost signedIn\nhttp_access deny all\n";
        conf.close();
        // Run as root, Squid switches to its own user, which must reach the directory; Wine cannot
        // give a directory that mode itself.
        _peer.start("/bin/sh", {"-c", "chmod 777 '" + d + "' && exec /usr/sbin/squid -N -n " + serviceName(tag) + " -f '" + d + "squid.conf'"},
                    (dir / "squid.pid").string());
    }

    std::uint16_t port() const { return _peer.port(); }
    bool running() const { return _peer.running(); }
    // Squid's own log and what it wrote on its standard error: for a failure message.
    std::string log() const { return _peer.file("cache.log") + _peer.file("program.err"); }
    // One line per request: the user name and status of each.
    std::string accessLog() const { return _peer.file("access.log"); }

private:
    // Squid names its shared memory after the service: each proxy of the tests has its own, so
    // that several run at once and a killed one leaves nothing in the way of the next.
    static std::string serviceName(const std::string& tag)
    {
        std::string name = "h3squid" + std::to_string(processId());
        for (char c : tag)
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    }

    static void copyHelper(const std::filesystem::path& to)
    {
#ifdef _WIN32
        const std::filesystem::path from = WinePaths().dosPath(TOVRA_NET_TESTS_DIR "/ntlm-test-auth.py");
#else
        const std::filesystem::path from = TOVRA_NET_TESTS_DIR "/ntlm-test-auth.py";
#endif
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    LinuxPeer _peer;
};

} // namespace Tovra::Net::Testing

#define START_SQUID(proxy, schemes)                                                            \
    if (!::Tovra::Net::Testing::Squid::supported()) GTEST_SKIP() << "no Squid outside Linux and Wine"; \
    ::Tovra::Net::Testing::Squid proxy(schemes);                                               \
    ASSERT_TRUE(proxy.running()) << "Squid did not start: " << proxy.log()

// A Kerberos realm for tests (Linux): an MIT KDC on a free loopback port with a fresh database,
// the user "alice" (password "alice-secret") and the proxy's service "HTTP/127.0.0.1" in a keytab
// that Squid reads. signIn() gets alice a ticket with kinit into the realm's own credential
// cache; environment() are the variables under which GSSAPI uses this realm and that cache.
#pragma once

#include "LinuxPeer.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Net::Testing {

class KerberosRealm {
public:
    static constexpr const char* REALM = "QUORVAN.TEST";
    static constexpr const char* USER = "alice";
    static constexpr const char* PASSWORD = "alice-secret";

    KerberosRealm() : _peer("kdc", "0")
    {
        const std::string d = _peer.dir().string() + "/";
        std::ofstream(d + "krb5.conf") << "[libdefaults]\n default_realm = " << REALM
                                       << "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                       << " dns_canonicalize_hostname = false\n rdns = false\n"
                                       << "[realms]\n " << REALM << " = {\n  kdc = 127.0.0.1:" << _peer.port()
                                       << "\n }\n";
        std::ofstream(d + "kdc.conf") << "[kdcdefaults]\n kdc_ports = " << _peer.port()
                                      << "\n kdc_tcp_ports = " << _peer.port() << "\n[realms]\n " << REALM
                                      << " = {\n  database_name = " << d << "principal\n  key_stash_file = " << d
                                      << "stash\n  acl_file = " << d << "kadm5.acl\n }\n[logging]\n kdc = FILE:" << d
                                      << "kdc.log\n";
        std::ofstream(d + "kadm5.acl") << "";
        _environment = {"KRB5_CONFIG=" + d + "krb5.conf", "KRB5_KDC_PROFILE=" + d + "kdc.conf",
                        "KRB5CCNAME=FILE:" + d + "ccache"};
        const std::string setup = "set -e; kdb5_util create -s -r " + std::string(REALM) + " -P master-secret; " +
                                  "kadmin.local -q 'addprinc -pw " + PASSWORD + " " + USER + "'; " +
                                  "kadmin.local -q 'addprinc -randkey HTTP/127.0.0.1'; " +
                                  "kadmin.local -q 'ktadd -k " + d + "http.keytab HTTP/127.0.0.1'; chmod 644 " + d +
                                  "http.keytab";
        if (!run(setup)) return;
        _peer.start("/usr/sbin/krb5kdc", {"-n", "-r", REALM, "-P", d + "kdc.pid"}, d + "kdc.pid", _environment);
    }

    bool running() const { return _peer.running(); }
    std::string keytab() const { return _peer.dir().string() + "/http.keytab"; }
    const std::vector<std::string>& environment() const { return _environment; }
    std::string log() const { return _peer.file("setup.log") + _peer.file("kdc.log") + _peer.file("program.err"); }

    // Gets alice her ticket-granting ticket.
    bool signIn() const { return run("echo " + std::string(PASSWORD) + " | kinit " + USER); }
    // Sets environment() in this process too, so that GSSAPI here finds the realm and cache.
    void useHere() const
    {
        for (const std::string& entry : _environment) {
            const auto eq = entry.find('=');
            ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
    }

private:
    bool run(const std::string& script) const
    {
        Process::Options options;
        options.standardInput = Process::Stream::Null;
        options.standardOutput = Process::Stream::File;
        options.outputPath = (_peer.dir() / "setup.log").string();
        options.standardError = Process::Stream::File;
        options.errorPath = (_peer.dir() / "setup.err").string();
        options.extraEnvironment = _environment;
        ProcessHandle process = Process::launch("/bin/sh", {"-c", script}, options);
        int status = -1;
        if (!process.tryWait(30000, status)) {
            Process::kill(process);
            process.wait();
            return false;
        }
        return status == 0;
    }

    LinuxPeer _peer;
    std::vector<std::string> _environment;
};

} // namespace Tovra::Net::Testing

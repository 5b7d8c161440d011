// The Kerberos realm of the proxy sign-in tests, which the CTest fixture KerberosRealm starts
// (kerberos-realm.py): the realm QUORVAN.TEST with the user alice, her ticket, and the proxy's
// service "HTTP/127.0.0.1" in a keytab Squid reads. The build names its directory in
// TOVRA_KERBEROS_REALM_DIR; the variable TOVRA_KERBEROS_REALM names another one.
//
// Linux: useHere() points GSSAPI in this process at the realm and the ticket. Windows under Wine:
// Wine's Kerberos reads the same variables from the environment Wine started with, which the
// CTest entry sets; a test cannot change them later.
#pragma once

#include "Tovra/Environment.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Tovra::Net::Testing {

class KerberosRealm {
public:
    // The realm's directory (a Linux path), or "" when it has not been started.
    static std::string dir()
    {
        const std::string d = Environment::get("TOVRA_KERBEROS_REALM", TOVRA_KERBEROS_REALM_DIR);
#ifdef _WIN32
        return d;
#else
        return std::filesystem::exists(d + "/ccache") ? d : std::string();
#endif
    }
    static std::string keytab() { return dir() + "/http.keytab"; }
    static std::string ticketCache() { return "FILE:" + dir() + "/ccache"; }

#ifndef _WIN32
    static void useHere()
    {
        ::setenv("KRB5_CONFIG", (dir() + "/krb5.conf").c_str(), 1);
        ::setenv("KRB5CCNAME", ticketCache().c_str(), 1);
    }
#endif
};

} // namespace Tovra::Net::Testing

// The tests run through CTest, which starts the realm; run by hand they say how to get one.
#define REQUIRE_KERBEROS_REALM()                                                               \
    if (::Tovra::Net::Testing::KerberosRealm::dir().empty())                                   \
        GTEST_SKIP() << "no Kerberos realm: run through ctest, or set TOVRA_KERBEROS_REALM to a "  \
                        "directory made by kerberos-realm.py start"

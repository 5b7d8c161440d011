// The name and password the user gives for signing in to the proxy, kept in the per-user
// settings ("proxyUser", "proxyPassword"). An empty name means the user running the program
// signs in (Negotiate or NTLM with the Windows logon or a Kerberos ticket), and no password is
// kept. The password never rests in the clear where another program of the user's or another
// user can read it: on Windows it is protected with DPAPI for this user (the stored value is
// the protected data in Base64); on Linux the settings file is the user's alone (mode 0600).
//
// Threads: the user-interface thread, as for every use of the per-user settings.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"

#include <string>

namespace Quorvex {

struct ProxyCredentials {
    std::string username;
    std::string password;
};

// The stored credentials; a password that cannot be unprotected (the settings were copied from
// another user, say) is left empty and logged, never shown.
ProxyCredentials loadProxyCredentials(const Tovra::Util::AbstractConfiguration& userSettings);
// Stores both; an empty name removes the password.
void storeProxyCredentials(Tovra::Util::AbstractConfiguration& userSettings, const ProxyCredentials& credentials);

// The platform's protection of a secret at rest for the user running the program, and its
// reverse. protectSecret's result is text fit for the settings. unprotectSecret throws
// DataException when the text is not what protectSecret made for this user.
std::string protectSecret(const std::string& secret);
std::string unprotectSecret(const std::string& text);

} // namespace Quorvex

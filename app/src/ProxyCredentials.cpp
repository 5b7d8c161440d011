/*
 * Reads and writes the proxy user name and password in the user settings, storing the password
 * only in the form produced by protectSecret and turning it back with unprotectSecret.
 */
#include "ProxyCredentials.h"

#include "ApplicationAccess.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

namespace Quorvex {

namespace {

const char* const USER_KEY = "proxyUser";
const char* const PASSWORD_KEY = "proxyPassword";

} // namespace

ProxyCredentials loadProxyCredentials(const Tovra::Util::AbstractConfiguration& userSettings)
{
    ProxyCredentials credentials;
    credentials.username = userSettings.getString(USER_KEY, "");
    // Without a user name the stored password is ignored, so the result never carries a password
    // alone.
    if (credentials.username.empty()) return credentials;
    const std::string stored = userSettings.getString(PASSWORD_KEY, "");
    if (stored.empty()) return credentials;
    // A password that cannot be unprotected is logged and left empty; the user name is still
    // returned.
    try {
        credentials.password = unprotectSecret(stored);
    } catch (const Tovra::Exception& e) {
        applicationLogger().warning("The stored proxy password cannot be used: " + e.message());
    }
    return credentials;
}

void storeProxyCredentials(Tovra::Util::AbstractConfiguration& userSettings, const ProxyCredentials& credentials)
{
    userSettings.setString(USER_KEY, credentials.username);
    // An empty user or password stores an empty string, which replaces any earlier protected
    // password.
    std::string stored = credentials.username.empty() || credentials.password.empty()
                             ? std::string()
                             : protectSecret(credentials.password);
    userSettings.setString(PASSWORD_KEY, stored);
    // The protected text is wiped once it has been stored.
    Tovra::wipe(stored);
}

} // namespace Quorvex

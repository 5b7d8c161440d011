// Linux: a secret at rest is the settings file's to protect: the store keeps the user's settings
// in a file only the user can read (mode 0600 in a 0700 directory), so the text is the secret.
#include "ProxyCredentials.h"

namespace Quorvex {

std::string protectSecret(const std::string& secret)
{
    return secret;
}

std::string unprotectSecret(const std::string& text)
{
    return text;
}

} // namespace Quorvex

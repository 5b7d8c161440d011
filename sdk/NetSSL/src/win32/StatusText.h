// Windows: the English text of an SSPI, CryptoAPI or trust status, and the one place that turns
// such a status into an exception.
#pragma once

#include <string>

namespace Tovra::Net {

// The system's standard message for a SEC_E/SEC_I, CRYPT_E, CERT_E or TRUST_E status; "Internal
// SSPI error" for a code the table does not know. Thread-safe.
const std::string& statusText(long status);

// SSLException with the message, the status text as its argument and the status as its code.
[[noreturn]] void throwSecurityError(const std::string& message, long status);

} // namespace Tovra::Net

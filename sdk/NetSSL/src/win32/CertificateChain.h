// Windows: the checks of a server certificate's chain that follow the host name check.
#pragma once

#include "Tovra/Context.h"
#include "Tovra/X509Certificate.h"

namespace Tovra::Net {

// Builds the chain of the server's certificate (the certificates the server sent and the
// context's collection store help to complete it) and checks, offering each problem to
// SSLManager's client event: the system's TLS server policy, ignoring only an unknown root
// (SSLException "Cannot get certificate chain" when no chain can be built, not offered;
// "Cannot verify certificate chain" when the policy cannot be evaluated; "Failed to verify
// certificate chain" when it fails); otherwise, per simple chain, that the issuer of its top
// certificate is in the context's collection store (CertificateValidationException "Failed to
// verify certificate chain: CA not trusted"), and with OPT_PERFORM_REVOCATION_CHECK that no
// certificate below the top is revoked (SSLException "Failed to verify revoked certificate
// chain"). A revocation state that cannot be determined is not a failure.
void verifyCertificateChain(Context& context, const X509Certificate& certificate);

} // namespace Tovra::Net

/*
 * Runs the shared first step of a client's check of the server certificate: mode, presence, host
 * name, then the name match.
 */
#include "PeerVerification.h"

#include "Tovra/NetException.h"

namespace Tovra::Net {

bool checkPeerIdentity(const Context& context, const std::optional<X509Certificate>& certificate,
                       const std::string& peerHostName, bool* problemOffered)
{
    if (context.verificationMode() == Context::VERIFY_NONE) return false;
    if (!certificate) throw SSLException("No Server certificate");
    if (peerHostName.empty()) throw SSLException("Server name not set");
    if (!certificate->verify(peerHostName)) {
        offerOrThrow(*certificate, 0, 0, "The certificate host names do not match the server host name",
                     InvalidCertificateException("Host name verification failed"));
        // Reached only when offerOrThrow returned, that is, a handler ignored the mismatch.
        if (problemOffered) *problemOffered = true;
    }
    return true;
}

} // namespace Tovra::Net

// The checks of a server's certificate after a client handshake that both engines share. Each
// engine runs checkPeerIdentity and, when it returns true, its own chain checks in the same
// order, offering every problem through SSLManager::offerInvalidCertificate.
#pragma once

#include "Tovra/Context.h"
#include "Tovra/X509Certificate.h"

#include <optional>
#include <string>

namespace Tovra::Net {

// False when the context's verification mode is none (nothing is checked). SSLException "No
// Server certificate" without a certificate, "Server name not set" without a peer host name
// (neither offered to the handler). A certificate that does not name the host is offered as
// "The certificate host names do not match the server host name" and, not ignored, throws
// InvalidCertificateException "Host name verification failed". True when the chain is to be
// checked next. *problemOffered, when given, becomes true when a problem was offered and ignored.
bool checkPeerIdentity(const Context& context, const std::optional<X509Certificate>& certificate,
                       const std::string& peerHostName, bool* problemOffered = nullptr);

// Offers a problem to the client verification-error event; throws exc unless it was ignored.
template <class Exc>
void offerOrThrow(const X509Certificate& certificate, int depth, int errorNumber, const std::string& message,
                  const Exc& exc);

} // namespace Tovra::Net

#include "PeerVerification.inl"

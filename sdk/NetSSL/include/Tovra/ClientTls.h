// The client TLS set-up of a tunnel run (the program's and porthaul forward's): one client
// context for every connection of the run, and the handler that decides about certificate
// problems.
#pragma once

#include "Tovra/Context.h"

#include <string>

namespace Tovra::Net {

struct ClientTlsSettings {
    // "tls.acceptUnknownCertificate": let every certificate problem pass. Off unless configured:
    // with it on, anyone on the path can pose as the server and read the user's password.
    bool acceptUnknownCertificate = false;
    // "tls.extendedCertificateVerification": the security package compares the server name too
    // (the program's own host name check runs either way).
    bool extendedCertificateVerification = false;
    // "tls.caFile": a PEM file of extra trusted roots (an organisation's own CA); none when empty.
    std::string caFile;
};

// The client context of a tunnel run: relaxed verification, revocation checks, the system's
// roots, strong cryptography, and the roots of caFile. SSLException when caFile cannot be loaded.
Tovra::Net::Context::Ptr createClientContext(const ClientTlsSettings& settings);

// Installs, as the process's client certificate handler, an AcceptCertificateHandler or a
// RejectCertificateHandler that also logs each problem with the certificate's subject at error
// level (warning when accepted) to the logger "Quorvan.TLS". The TLS engines of every context ask
// that one handler; the default client context is left as it is.
void installCertificateHandler(const ClientTlsSettings& settings);

// Both of the above, with the context installed as the process's default client context.
void installClientTls(const ClientTlsSettings& settings);

} // namespace Tovra::Net

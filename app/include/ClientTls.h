// The TLS set-up of a tunnel run: one client context for every connection of the run, installed
// as the process's default, and the handler that decides about certificate problems.
#pragma once

#include <string>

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

// Creates the client context (relaxed verification, revocation checks, the system's roots,
// strong cryptography), trusts caFile, and installs it with an AcceptCertificateHandler or a
// RejectCertificateHandler that also logs each problem with the certificate's subject at error
// level (warning when accepted) to the logger "Quorvan.TLS". SSLException when caFile cannot be
// loaded.
void installClientTls(const ClientTlsSettings& settings);

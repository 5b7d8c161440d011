// Windows: what a Context holds for Schannel: its certificate stores and the credentials built
// from its settings.
#pragma once

#include "Handles.h"

#include "Tovra/Context.h"
#include "Tovra/X509Certificate.h"

#include <mutex>
#include <optional>

namespace Tovra::Net {

struct Context::Native {
    // The certificates trusted besides the system's (addTrustedCertificates).
    CertStorePtr memoryStore;
    // The memory store and, with OPT_TRUST_ROOTS_WIN_CERT_STORE, the system "ROOT" store: where
    // the chain check looks for the issuer of a chain's top certificate.
    CertStorePtr collectionStore;
    CertStorePtr rootStore;
    // The store the own certificate was loaded from, kept open while the certificate is used.
    CertStorePtr certificateStore;
    std::optional<X509Certificate> certificate;

    // Guards the lazy members: the credentials and the own certificate.
    std::mutex mutex;
    CredentialsHandle credentials;

    // The Schannel credentials for the context's settings, acquired on the first call (from any
    // thread) and kept for the context's life. InvalidArgumentException "Unsupported SSL/TLS
    // protocol version" for an unknown usage, NotImplementedException for a server usage,
    // SSLException "Failed to acquire Schannel credentials" with the status text.
    CredHandle* acquireCredentials(const Context& context);
};

} // namespace Tovra::Net

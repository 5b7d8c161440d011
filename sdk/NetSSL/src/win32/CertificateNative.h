// Windows: what an X509Certificate holds, a CryptoAPI certificate context, and how the engine
// wraps one.
#pragma once

#include "Handles.h"

#include "Tovra/X509Certificate.h"

namespace Tovra::Net {

struct X509Certificate::Native {
    // Takes a reference of its own to cert; the caller keeps its own.
    explicit Native(PCCERT_CONTEXT cert) : context(CertDuplicateCertificateContext(cert)) {}

    CertContextPtr context;
};

// A certificate sharing cert (the caller keeps its own reference).
inline X509Certificate makeCertificate(PCCERT_CONTEXT cert)
{
    return X509Certificate(std::make_shared<const X509Certificate::Native>(cert));
}

} // namespace Tovra::Net

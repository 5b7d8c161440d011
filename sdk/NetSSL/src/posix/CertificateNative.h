// POSIX: the OpenSSL certificate behind an X509Certificate.
#pragma once

#include "OpenSSLHandles.h"
#include "Tovra/X509Certificate.h"

namespace Tovra::Net {

struct X509Certificate::Native {
    UniqueX509 cert;
};

// Takes over one reference to cert.
inline X509Certificate makeCertificate(X509* cert)
{
    auto native = std::make_shared<X509Certificate::Native>();
    native->cert.reset(cert);
    return X509Certificate(std::move(native));
}

} // namespace Tovra::Net

// POSIX: OpenSSL's start.
#include "TlsLibrary.h"

#include "Tovra/NetException.h"

#include <openssl/ssl.h>

namespace Tovra::Net {

void initializeTlsLibrary()
{
    // OpenSSL registers its exit-time cleanup here; the caller does this before any thread pool
    // exists, so the cleanup runs after the pools' threads have ended.
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
        throw SSLException("Cannot initialise the TLS library");
    }
}

} // namespace Tovra::Net

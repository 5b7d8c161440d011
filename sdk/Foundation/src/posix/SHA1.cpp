// POSIX: SHA-1 through OpenSSL's libcrypto.
#include "Tovra/SHA1.h"

#include "Tovra/Exception.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace Tovra {

// EVP_Digest must report 1 and write exactly out's size; anything else throws, with the error code
// masked so it stays non-negative as an int.
SHA1::Digest SHA1::digest(const void* data, std::size_t length)
{
    Digest out{};
    unsigned size = 0;
    if (EVP_Digest(data, length, out.data(), &size, EVP_sha1(), nullptr) != 1 || size != out.size())
        throw SystemException("Cannot compute SHA-1 digest", int(ERR_get_error() & 0x7FFFFFFF));
    return out;
}

} // namespace Tovra

// Win32: SHA-1 through the BCrypt hash provider.
#include "Tovra/SHA1.h"

#include "Tovra/Exception.h"

#include <windows.h>

#include <bcrypt.h>

namespace Tovra {

namespace {

void check(NTSTATUS status)
{
    if (!BCRYPT_SUCCESS(status)) throw SystemException("Cannot compute SHA-1 digest", int(status));
}

// The provider is opened once per process; BCrypt allows hashes to be created on it from any
// thread at the same time.
class Provider {
public:
    Provider() { check(::BCryptOpenAlgorithmProvider(&_handle, BCRYPT_SHA1_ALGORITHM, nullptr, 0)); }
    ~Provider() { ::BCryptCloseAlgorithmProvider(_handle, 0); }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE handle() const { return _handle; }

private:
    BCRYPT_ALG_HANDLE _handle = nullptr;
};

class Hash {
public:
    explicit Hash(BCRYPT_ALG_HANDLE provider) { check(::BCryptCreateHash(provider, &_handle, nullptr, 0, nullptr, 0, 0)); }
    ~Hash() { ::BCryptDestroyHash(_handle); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    BCRYPT_HASH_HANDLE handle() const { return _handle; }

private:
    BCRYPT_HASH_HANDLE _handle = nullptr;
};

} // namespace

SHA1::Digest SHA1::digest(const void* data, std::size_t length)
{
    static const Provider provider;
    Hash hash(provider.handle());
    auto* in = static_cast<unsigned char*>(const_cast<void*>(data));
    // BCryptHashData takes a 32-bit length; larger inputs go in pieces.
    while (length > 0) {
        const ULONG chunk = length > 0x40000000u ? 0x40000000u : ULONG(length);
        check(::BCryptHashData(hash.handle(), in, chunk, 0));
        in += chunk;
        length -= chunk;
    }
    Digest out{};
    check(::BCryptFinishHash(hash.handle(), out.data(), ULONG(out.size()), 0));
    return out;
}

} // namespace Tovra

// Windows: owners of the CryptoAPI and SSPI handles the engine keeps. None of them throws when
// it lets go.
#pragma once

#include "SecurityLibrary.h"

#include <memory>
#include <utility>

namespace Tovra::Net {

struct CertStoreCloser {
    void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }
};
using CertStorePtr = std::unique_ptr<void, CertStoreCloser>;

struct CertContextFreer {
    void operator()(PCCERT_CONTEXT cert) const noexcept { CertFreeCertificateContext(cert); }
};
using CertContextPtr = std::unique_ptr<const CERT_CONTEXT, CertContextFreer>;

struct CertChainFreer {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const noexcept { CertFreeCertificateChain(chain); }
};
using CertChainPtr = std::unique_ptr<const CERT_CHAIN_CONTEXT, CertChainFreer>;

// Memory the security package allocated for an output buffer.
struct ContextBufferFreer {
    void operator()(void* buffer) const noexcept { SecurityLibrary::functions().FreeContextBuffer(buffer); }
};
using ContextBufferPtr = std::unique_ptr<void, ContextBufferFreer>;

// An SSPI credential or security-context handle. SecInvalidateHandle marks the empty state, so a
// handle the package never filled is never released.
template <class Handle, SECURITY_STATUS (*Release)(Handle*)>
class SspiHandle {
public:
    SspiHandle() { SecInvalidateHandle(&_handle); }
    ~SspiHandle() { reset(); }
    SspiHandle(const SspiHandle&) = delete;
    SspiHandle& operator=(const SspiHandle&) = delete;

    Handle* get() { return &_handle; }
    bool valid() const { return SecIsValidHandle(&_handle); }
    void reset() noexcept
    {
        if (valid()) Release(&_handle);
        SecInvalidateHandle(&_handle);
    }
    // After a call that failed: whatever it left in the handle is not ours to release.
    void forget() noexcept { SecInvalidateHandle(&_handle); }

private:
    Handle _handle;
};

inline SECURITY_STATUS releaseCredentials(CredHandle* handle)
{
    return SecurityLibrary::functions().FreeCredentialsHandle(handle);
}
inline SECURITY_STATUS releaseSecurityContext(CtxtHandle* handle)
{
    return SecurityLibrary::functions().DeleteSecurityContext(handle);
}

using CredentialsHandle = SspiHandle<CredHandle, releaseCredentials>;
using SecurityContextHandle = SspiHandle<CtxtHandle, releaseSecurityContext>;

} // namespace Tovra::Net

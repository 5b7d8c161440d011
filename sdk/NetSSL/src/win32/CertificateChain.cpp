// Windows: chain building, the SSL chain policy, the trust anchor and revocation checks.
#include "CertificateChain.h"

#include "CertificateNative.h"
#include "ContextNative.h"
#include "PeerVerification.h"
#include "StatusText.h"

#include "Tovra/NetException.h"

#include <vector>

namespace Tovra::Net {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// SECURITY_FLAG_IGNORE_UNKNOWN_CA, which lives in <wininet.h>: the anchor is judged against the
// context's own stores instead.
constexpr DWORD kIgnoreUnknownCa = 0x00000100;

CertChainPtr buildChain(Context& context, PCCERT_CONTEXT cert)
{
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The collection store as additional store lets the chain reach a CA that only the context
    // trusts (addTrustedCertificates), so that its signature on the server's certificate is
    // checked and the CA check below finds the real anchor rather than a lone leaf.
    if (!CertGetCertificateChain(nullptr, cert, nullptr, context.native().collectionStore.get(), &para, 0, nullptr,
                                 &chain))
        throw SSLException("Cannot get certificate chain", int(GetLastError()));
    return CertChainPtr(chain);
}

// True when the chain satisfies the policy; false when a problem was offered and ignored, which
// skips the trust anchor and revocation checks.
bool policyPassed(PCCERT_CHAIN_CONTEXT chain, const X509Certificate& certificate)
{
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = kIgnoreUnknownCa;
    ssl.pwszServerName = nullptr;
    CERT_CHAIN_POLICY_PARA para{};
    para.cbSize = sizeof(para);
    para.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status)) {
        int code = int(GetLastError());
        offerOrThrow(certificate, 0, code, "Failed to verify certificate chain",
                     SSLException("Cannot verify certificate chain", code));
    } else if (status.dwError != 0) {
        long error = long(status.dwError);
        offerOrThrow(certificate, int(status.lElementIndex), int(error), statusText(error),
                     SSLException("Failed to verify certificate chain", int(error)));
    } else {
        return true;
    }
    return false;
}

bool issuerTrusted(Context& context, PCCERT_SIMPLE_CHAIN simple)
{
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    CertContextPtr issuer(CertFindCertificateInStore(context.native().collectionStore.get(), kEncoding, 0,
                                                     CERT_FIND_ISSUER_OF, top, nullptr));
    return issuer != nullptr;
}

// True when the next chain is to be checked; false when the checks end here.
bool checkRevocation(PCCERT_SIMPLE_CHAIN simple, const X509Certificate& certificate)
{
    std::vector<void*> certs;
    for (DWORD i = 0; i < simple->cElement; ++i)
        certs.push_back(const_cast<CERT_CONTEXT*>(simple->rgpElement[i]->pCertContext));
    CERT_REVOCATION_STATUS status{};
    status.cbSize = sizeof(status);
    if (CertVerifyRevocation(kEncoding, CERT_CONTEXT_REVOCATION_TYPE, DWORD(certs.size()), certs.data(),
                             CERT_VERIFY_REV_CHAIN_FLAG, nullptr, &status))
        return false;
    long error = long(status.dwError);
    // Only a certificate known to be revoked fails; no answer (offline, no CRL) is accepted,
    // as the system's own TLS clients do by default.
    if (error != long(CRYPT_E_REVOKED) || status.dwIndex + 1 >= certs.size()) return false;
    offerOrThrow(certificate, int(status.dwIndex), int(error), statusText(error),
                 SSLException("Failed to verify revoked certificate chain", int(error)));
    return true;
}

} // namespace

void verifyCertificateChain(Context& context, const X509Certificate& certificate)
{
    CertChainPtr chain = buildChain(context, certificate.native().context.get());
    if (!policyPassed(chain.get(), certificate)) return;
    bool revocation = (context.options() & Context::OPT_PERFORM_REVOCATION_CHECK) != 0;
    for (DWORD i = 0; i < chain->cChain; ++i) {
        PCCERT_SIMPLE_CHAIN simple = chain->rgpChain[i];
        if (!issuerTrusted(context, simple)) {
            offerOrThrow(certificate, int(i), 0, "Certificate Authority not trusted",
                         CertificateValidationException("Failed to verify certificate chain: CA not trusted"));
            return;
        }
        if (revocation && !checkRevocation(simple, certificate)) return;
    }
}

} // namespace Tovra::Net

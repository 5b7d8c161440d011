// Windows: the certificate's names, read through the CryptoAPI.
#include "CertificateNative.h"

#include "Tovra/UnicodeConverter.h"

#include <string>
#include <vector>

namespace Tovra::Net {

namespace {

// Uses the CryptoAPI's two-call pattern. The first call, with no buffer, returns the length needed
// including the terminating null. A result of 1 or less means only the terminator, so the name is
// empty. The second call fills the buffer, and the resize drops the terminator. For example,
// "CN=a" first reports 5 and ends as 4 characters.
std::string nameToString(CERT_NAME_BLOB& name)
{
    DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    DWORD length = CertNameToStrW(encoding, &name, CERT_X500_NAME_STR, nullptr, 0);
    if (length <= 1) return {};
    std::wstring text(length, L'\0');
    length = CertNameToStrW(encoding, &name, CERT_X500_NAME_STR, text.data(), length);
    text.resize(length > 0 ? length - 1 : 0);
    return UnicodeConverter::fromWide(text);
}

// CryptDecodeObjectEx with CRYPT_DECODE_ALLOC_FLAG and no decode parameters allocates with
// LocalAlloc, so LocalFree is what releases the decoded structure.
struct LocalFreer {
    void operator()(void* p) const noexcept { LocalFree(p); }
};

// The decoded subject-alternative-name extension, or null when there is none (or it is
// malformed: then the certificate simply names nothing there).
std::unique_ptr<CERT_ALT_NAME_INFO, LocalFreer> alternativeNames(PCCERT_CONTEXT cert)
{
    PCERT_INFO info = cert->pCertInfo;
    PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (!ext) return nullptr;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                             ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return nullptr;
    return std::unique_ptr<CERT_ALT_NAME_INFO, LocalFreer>(names);
}

} // namespace

std::string X509Certificate::subjectName() const
{
    return nameToString(_pNative->context->pCertInfo->Subject);
}

std::string X509Certificate::issuerName() const
{
    return nameToString(_pNative->context->pCertInfo->Issuer);
}

std::string X509Certificate::commonName() const
{
    PCCERT_CONTEXT cert = _pNative->context.get();
    // CertGetNameStringW takes its type parameter as a non-const void pointer, hence the cast; the
    // OID is only read.
    auto oid = const_cast<char*>(szOID_COMMON_NAME);
    // The flags are 0, so this reads the subject, not the issuer. The call returns the first
    // common-name attribute, or 1 (just the terminator) when there is none. The two-call sizing
    // then works as in nameToString.
    DWORD length = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
    if (length <= 1) return {};
    std::wstring text(length, L'\0');
    length = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, text.data(), length);
    text.resize(length > 0 ? length - 1 : 0);
    return UnicodeConverter::fromWide(text);
}

std::vector<std::string> X509Certificate::dnsNames() const
{
    std::vector<std::string> result;
    // Each call decodes the extension afresh. Strings are copied out before the decoded block is
    // freed on return.
    auto names = alternativeNames(_pNative->context.get());
    if (!names) return result;
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName)
            result.push_back(UnicodeConverter::fromWide(entry.pwszDNSName));
    }
    return result;
}

std::vector<std::string> X509Certificate::ipAddresses() const
{
    std::vector<std::string> result;
    auto names = alternativeNames(_pNative->context.get());
    if (!names) return result;
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
            result.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData), entry.IPAddress.cbData);
    }
    return result;
}

} // namespace Tovra::Net

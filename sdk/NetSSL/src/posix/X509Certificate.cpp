// POSIX: certificate fields through OpenSSL.
#include "CertificateNative.h"

#include <openssl/x509v3.h>

namespace Tovra::Net {

namespace {

// Prints the name into a memory BIO in RFC 2253 form with the ESC_MSB flag cleared, so bytes with
// the high bit set (such as UTF-8) stay as they are instead of being escaped; if no BIO can be
// made, the result is an empty string.
std::string oneLine(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return std::string();
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The BIO's buffer has no terminating NUL, so the returned length bounds the copy; a negative
    // length becomes an empty string, and the text is copied before BIO_free releases the buffer.
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, std::size_t(n > 0 ? n : 0));
    BIO_free(bio);
    return text;
}

template <class Fn>
void forEachAltName(const X509* cert, Fn&& fn)
{
    // Decodes a fresh copy of the subjectAltName extension, which is null when the certificate has
    // none, so fn is never called; the copy is freed after the loop, so fn must not keep
    // references to the names.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) fn(*sk_GENERAL_NAME_value(names, i));
    GENERAL_NAMES_free(names);
}

std::string asText(const ASN1_STRING* s)
{
    // Copies exactly ASN1_STRING_length bytes, so embedded NULs are kept and no character set
    // conversion takes place.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), std::size_t(ASN1_STRING_length(s)));
}

} // namespace

std::string X509Certificate::subjectName() const
{
    return oneLine(X509_get_subject_name(_pNative->cert.get()));
}

std::string X509Certificate::issuerName() const
{
    return oneLine(X509_get_issuer_name(_pNative->cert.get()));
}

std::string X509Certificate::commonName() const
{
    const X509_NAME* subject = X509_get_subject_name(_pNative->cert.get());
    // Starting from -1 finds the first commonName entry; if the subject has several, only the
    // first is returned.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return std::string();
    return asText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

std::vector<std::string> X509Certificate::dnsNames() const
{
    std::vector<std::string> names;
    forEachAltName(_pNative->cert.get(), [&](const GENERAL_NAME& name) {
        if (name.type == GEN_DNS) names.push_back(asText(name.d.dNSName));
    });
    return names;
}

std::vector<std::string> X509Certificate::ipAddresses() const
{
    std::vector<std::string> addresses;
    forEachAltName(_pNative->cert.get(), [&](const GENERAL_NAME& name) {
        // An iPAddress entry holds the raw address octets (4 for IPv4, 16 for IPv6), so each
        // string holds those bytes, not dotted or colon text.
        if (name.type == GEN_IPADD) addresses.push_back(asText(name.d.iPAddress));
    });
    return addresses;
}

} // namespace Tovra::Net

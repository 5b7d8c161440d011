// Windows: the Context's certificate stores, its Schannel credentials and its own certificate.
#include "ContextNative.h"

#include "CertificateNative.h"
#include "StatusText.h"

#include "Tovra/NetException.h"
#include "Tovra/UnicodeConverter.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace Tovra::Net {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Chooses between local machine and current user stores; this choice applies both to the ROOT
// store in createNative and to the named store in certificate().
DWORD systemStoreLocation(int options)
{
    return (options & Context::OPT_USE_MACHINE_STORE) ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                                      : CERT_SYSTEM_STORE_CURRENT_USER;
}

// The SP_PROT_ bits for PROTO_ bits, on the side the context is used.
DWORD schannelProtocols(int protocols, bool server)
{
    // Each PROTO_ bit maps to one client and one server SP_PROT_ bit. For example, PROTO_TLSV1_2 |
    // PROTO_TLSV1_3 with server false gives SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT; bits
    // with no entry are dropped, so the result can be 0.
    struct Pair {
        int proto;
        DWORD client;
        DWORD server;
    };
    static constexpr Pair pairs[] = {
        {Context::PROTO_SSLV2, SP_PROT_SSL2_CLIENT, SP_PROT_SSL2_SERVER},
        {Context::PROTO_SSLV3, SP_PROT_SSL3_CLIENT, SP_PROT_SSL3_SERVER},
        {Context::PROTO_TLSV1, SP_PROT_TLS1_0_CLIENT, SP_PROT_TLS1_0_SERVER},
        {Context::PROTO_TLSV1_1, SP_PROT_TLS1_1_CLIENT, SP_PROT_TLS1_1_SERVER},
        {Context::PROTO_TLSV1_2, SP_PROT_TLS1_2_CLIENT, SP_PROT_TLS1_2_SERVER},
        {Context::PROTO_TLSV1_3, SP_PROT_TLS1_3_CLIENT, SP_PROT_TLS1_3_SERVER},
    };
    DWORD bits = 0;
    for (const Pair& pair : pairs)
        if (protocols & pair.proto) bits |= server ? pair.server : pair.client;
    return bits;
}

DWORD credentialFlags(const Context& context)
{
    // With the revocation option, Schannel checks the whole chain; without it, missing or offline
    // revocation information is ignored instead of failing the handshake.
    DWORD flags = (context.options() & Context::OPT_PERFORM_REVOCATION_CHECK)
                      ? SCH_CRED_REVOCATION_CHECK_CHAIN
                      : SCH_CRED_IGNORE_NO_REVOCATION_CHECK | SCH_CRED_IGNORE_REVOCATION_OFFLINE;
    // No client certificate is ever configured, and none may be picked from the user's store on
    // Schannel's own: a server that asks for one (in the first handshake or a renegotiation)
    // gets SEC_I_INCOMPLETE_CREDENTIALS reported, which fails the handshake.
    flags |= SCH_CRED_NO_DEFAULT_CREDS;
    // VERIFY_NONE makes Schannel skip its own validation of the server certificate and of its
    // name.
    if (context.verificationMode() == Context::VERIFY_NONE)
        flags |= SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_SERVERNAME_CHECK;
    // Even with verification on, turning off extended verification leaves the host name unchecked
    // by Schannel.
    if (!context.extendedCertificateVerificationEnabled()) flags |= SCH_CRED_NO_SERVERNAME_CHECK;
    if (context.options() & Context::OPT_USE_STRONG_CRYPTO) flags |= SCH_USE_STRONG_CRYPTO;
    return flags;
}

std::string readFile(const std::string& path)
{
    // The path is converted to wide characters so non-ASCII Windows paths open. A file that cannot
    // be opened and an empty file both give an empty string, and callers cannot tell them apart.
    std::ifstream in(std::filesystem::path(UnicodeConverter::toWide(path)), std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds every certificate block of a PEM text to the store; returns how many, or throws with the
// reason of the first block that is not a certificate the CryptoAPI accepts.
int addPemCertificates(HCERTSTORE store, std::string_view pem, const std::string& path)
{
    static constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view end = "-----END CERTIFICATE-----";
    int count = 0;
    // Each search starts after the previous END marker, so text between blocks is ignored. A BEGIN
    // with no END stops the loop without error: two complete blocks followed by a cut-off third
    // return 2.
    for (std::size_t from = pem.find(begin); from != std::string_view::npos; from = pem.find(begin, from)) {
        std::size_t to = pem.find(end, from);
        if (to == std::string_view::npos) break;
        to += end.size();
        std::string_view block = pem.substr(from, to - from);
        from = to;
        DWORD size = 0;
        // The first call, with a null buffer, only reports the decoded size; the second call fills
        // a buffer of that size.
        if (!CryptStringToBinaryA(block.data(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                  nullptr, nullptr))
            throw SSLException("Cannot load trusted certificates from " + path, "malformed certificate block",
                               int(GetLastError()));
        std::string der(size, '\0');
        CryptStringToBinaryA(block.data(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER,
                             reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
        // REPLACE_EXISTING makes a certificate already in the store replace the stored copy
        // instead of failing, and it is still counted.
        if (!CertAddEncodedCertificateToStore(store, kEncoding, reinterpret_cast<const BYTE*>(der.data()), size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            long status = long(GetLastError());
            throw SSLException("Cannot load trusted certificates from " + path, statusText(status), int(status));
        }
        ++count;
    }
    return count;
}

// The first certificate of the store that has a private key, else the first one.
PCCERT_CONTEXT pickCertificate(HCERTSTORE store)
{
    PCCERT_CONTEXT first = nullptr;
    // CertEnumCertificatesInStore frees the context passed to it, so only a duplicate keeps the
    // first certificate alive. A certificate that is returned from inside the loop hands the
    // enumeration's reference to the caller, who then owns it.
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
         cert = CertEnumCertificatesInStore(store, cert)) {
        DWORD size = 0;
        // The key provider property is present only when a private key is linked to the
        // certificate.
        if (CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
            if (first) CertFreeCertificateContext(first);
            return cert;
        }
        if (!first) first = CertDuplicateCertificateContext(cert);
    }
    return first;
}

} // namespace

void Context::createNative()
{
    // The stores are built in a local object and installed in _pNative only at the end, so a throw
    // part way through leaves _pNative unchanged and the unique_ptr releases what was opened.
    auto native = std::make_unique<Native>();
    native->memoryStore.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!native->memoryStore) throw SSLException("Failed to create memory certificate store", int(GetLastError()));
    native->collectionStore.reset(
        CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!native->collectionStore) throw SSLException("Failed to create collection store", int(GetLastError()));
    // The memory store is added with the update flag, so it is the part of the collection that
    // takes writes; it holds what addTrustedCertificates loads.
    if (!CertAddStoreToCollection(native->collectionStore.get(), native->memoryStore.get(),
                                  CERT_PHYSICAL_STORE_ADD_ENABLE_FLAG, 0))
        throw SSLException("Failed to add memory certificate store to collection store", int(GetLastError()));
    // Without this option, the collection holds only certificates loaded through
    // addTrustedCertificates, so chain checks trust nothing from the system.
    if (_options & OPT_TRUST_ROOTS_WIN_CERT_STORE) {
        native->rootStore.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                              systemStoreLocation(_options) | CERT_STORE_READONLY_FLAG, L"ROOT"));
        if (!native->rootStore) throw SSLException("Failed to open root certificate store", int(GetLastError()));
        if (!CertAddStoreToCollection(native->collectionStore.get(), native->rootStore.get(), 0, 1))
            throw SSLException("Failed to add root certificate store to collection store", int(GetLastError()));
    }
    _pNative = std::move(native);
}

Context::Native& Context::native()
{
    // Requires createNative to have succeeded before this is called.
    return *_pNative;
}

void Context::addTrustedCertificates(const std::string& pemPath)
{
    std::string pem = readFile(pemPath);
    if (pem.empty()) throw SSLException("Cannot load trusted certificates from " + pemPath, "cannot read the file");
    // Loading into the memory store makes the certificates visible through the collection store,
    // which chain building and the CA lookup search.
    if (addPemCertificates(_pNative->memoryStore.get(), pem, pemPath) == 0)
        throw SSLException("Cannot load trusted certificates from " + pemPath, "no certificate in the file");
}

X509Certificate Context::certificate()
{
    // The mutex serializes lookup. The first success is cached and returned by later calls, while
    // a failure is not cached, so the next call tries again.
    std::lock_guard lock(_pNative->mutex);
    if (_pNative->certificate) return *_pNative->certificate;
    if (_certificateNameOrPath.empty())
        throw NoCertificateException("Certificate requested, but no certificate name or path provided");
    CertStorePtr store;
    if (_options & OPT_LOAD_CERT_FROM_FILE) {
        std::string pfx = readFile(_certificateNameOrPath);
        if (pfx.empty()) throw SSLException("Failed to load certificate from file", _certificateNameOrPath);
        CRYPT_DATA_BLOB blob{DWORD(pfx.size()), reinterpret_cast<BYTE*>(pfx.data())};
        // The PKCS#12 data is imported with an empty password.
        store.reset(PFXImportCertStore(&blob, L"", 0));
    } else {
        std::wstring storeName = UnicodeConverter::toWide(_certificateStoreName);
        // The named system store must already exist, and it is opened read-only.
        store.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  systemStoreLocation(_options) | CERT_STORE_OPEN_EXISTING_FLAG |
                                      CERT_STORE_READONLY_FLAG,
                                  storeName.c_str()));
    }
    if (!store) throw SSLException("Failed to open certificate store", _certificateNameOrPath, int(GetLastError()));
    CertContextPtr cert;
    if (_options & OPT_LOAD_CERT_FROM_FILE) {
        cert.reset(pickCertificate(store.get()));
    } else {
        std::wstring subject = UnicodeConverter::toWide(_certificateNameOrPath);
        // Finds the first certificate whose subject contains the configured string.
        cert.reset(CertFindCertificateInStore(store.get(), kEncoding, 0, CERT_FIND_SUBJECT_STR_W, subject.c_str(),
                                              nullptr));
    }
    if (!cert) throw SSLException("Failed to find certificate", _certificateNameOrPath, int(GetLastError()));
    // makeCertificate takes its own reference, so cert may release its reference at scope end. The
    // store is kept next to the certificate so it lives as long as the cached certificate.
    _pNative->certificate = makeCertificate(cert.get());
    _pNative->certificateStore = std::move(store);
    return *_pNative->certificate;
}

CredHandle* Context::Native::acquireCredentials(const Context& context)
{
    std::lock_guard lock(mutex);
    // Credentials are acquired once per context under the mutex, and every later call returns the
    // same handle.
    if (credentials.valid()) return credentials.get();
    if (context.usage() > TLSV1_3_SERVER_USE) throw InvalidArgumentException("Unsupported SSL/TLS protocol version");
    if (context.isForServerUse()) throw NotImplementedException("TLS server use is not available on Windows");

    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // Schannel reads 0 as "the system's defaults", which would bring back what the settings
    // switched off; no protocol left must fail instead.
    cred.grbitEnabledProtocols = schannelProtocols(context.enabledProtocols(), false);
    if (cred.grbitEnabledProtocols == 0)
        throw SSLException("Failed to acquire Schannel credentials", "no protocol version is enabled",
                           int(SEC_E_ALGORITHM_MISMATCH));
    cred.dwFlags = credentialFlags(context);
    TimeStamp expiry;
    // Outbound credentials are the client side, the only side accepted by the checks above.
    SECURITY_STATUS status = SecurityLibrary::functions().AcquireCredentialsHandleW(
        nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr,
        credentials.get(), &expiry);
    if (status != SEC_E_OK) {
        credentials.forget();
        throwSecurityError("Failed to acquire Schannel credentials", status);
    }
    return credentials.get();
}

} // namespace Tovra::Net

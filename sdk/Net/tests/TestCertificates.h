// Certificates made for one test run (POSIX, over OpenSSL): a CA and a leaf it signed for
// "localhost" and 127.0.0.1, written as PEM files into a fresh temporary directory that goes away
// with the object. Nothing of it is ever checked in, and nothing outlives the test. The suites
// that include it link OpenSSL's crypto library themselves; the Net suite never does.
#pragma once

#ifndef _WIN32

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace Tovra::Net::Testing {

class TestCertificates {
public:
    TestCertificates()
    {
        // mkdtemp replaces the trailing six X characters in place, so the template must be a
        // writable array that ends in them; the chosen name is then copied into _dir.
        char dir[] = "/tmp/tovra-tls-XXXXXX";
        if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
        _dir = dir;
        // The CA signs itself: no issuer is passed, and its own key is both the subject key and
        // the signing key.
        const Key caKey = newKey();
        const Cert ca = newCertificate("Porthaul Test CA", caKey.get(), nullptr, caKey.get(), true);
        const Key leafKey = newKey();
        // The leaf takes its issuer name from the CA's subject and is signed with the CA key, so a
        // client that trusts ca.pem accepts cert.pem.
        const Cert leaf = newCertificate("localhost", leafKey.get(), ca.get(), caKey.get(), false);
        // Only the leaf key is written; the CA key is freed when the constructor returns, so
        // nothing more can be signed by this CA.
        writeCertificate(caFile(), ca.get());
        writeCertificate(certificateFile(), leaf.get());
        writeKey(keyFile(), leafKey.get());
    }
    ~TestCertificates()
    {
        // The error_code overload of remove_all does not throw, so a failed cleanup cannot escape
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }
    // Copying is deleted because each object removes its directory when destroyed, so a copy would
    // remove it from under the other.
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string caFile() const { return _dir + "/ca.pem"; }
    std::string certificateFile() const { return _dir + "/cert.pem"; }
    std::string keyFile() const { return _dir + "/key.pem"; }
    // A path inside the directory, for files a test writes itself.
    std::string path(const std::string& name) const { return _dir + "/" + name; }

private:
    struct KeyFree {
        void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    };
    struct CertFree {
        void operator()(X509* p) const { X509_free(p); }
    };
    struct FileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Cert = std::unique_ptr<X509, CertFree>;

    // Every OpenSSL step that can fail goes through this, so a partly built certificate set
    // becomes an exception naming the failed call.
    static void check(bool ok, const char* what)
    {
        if (!ok) throw std::runtime_error(std::string("making test certificates: ") + what);
    }
    static Key newKey()
    {
        Key key(EVP_EC_gen("P-256"));
        check(key != nullptr, "EVP_EC_gen");
        return key;
    }
    static void addExtension(X509* cert, X509* issuer, int nid, const char* value)
    {
        // The context names the issuer and subject so that values such as "hash" can be worked out
        // from the certificate; because of this, extensions must be added after the public key is
        // set.
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        check(ext != nullptr, "X509V3_EXT_conf_nid");
        // X509_add_ext stores its own copy, so the extension built here is freed right after.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // issuer null: self-signed.
    static Cert newCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca)
    {
        // The counter is shared by every object in the process: the first object's CA gets serial
        // 1 and its leaf gets 2, and the next object's certificates get 3 and 4.
        static long serial = 1;
        Cert cert(X509_new());
        check(cert != nullptr, "X509_new");
        // The version field counts from zero, so 2 marks an X.509 v3 certificate, which the
        // extensions below require.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
        // Validity runs from one hour in the past to 24 hours ahead, so a small clock difference
        // cannot make a fresh certificate look not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
        X509_set_pubkey(cert.get(), key);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
        X509* signer = issuer ? issuer : cert.get();
        if (ca) {
            addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
            addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        }
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
        // Signing comes last because the signature covers every field and extension set above; for
        // the self-signed CA, issuerKey is the certificate's own key.
        check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "X509_sign");
        return cert;
    }
    static std::unique_ptr<std::FILE, FileClose> open(const std::string& path)
    {
        // The returned handle is a temporary in the writers, so the file is closed at the end of
        // the full expression, after the PEM write has finished.
        std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "w"));
        check(file != nullptr, "fopen");
        return file;
    }
    static void writeCertificate(const std::string& path, X509* cert)
    {
        check(PEM_write_X509(open(path).get(), cert) == 1, "PEM_write_X509");
    }
    static void writeKey(const std::string& path, EVP_PKEY* key)
    {
        // With no cipher and no passphrase callback, the key is written as unencrypted PEM, which
        // a test server can load without a password.
        check(PEM_write_PrivateKey(open(path).get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "PEM_write_PrivateKey");
    }

    std::string _dir;
};

} // namespace Tovra::Net::Testing

#endif

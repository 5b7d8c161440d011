// The settings for TLS connections of one kind (a client or a server usage) and the engine state
// built from them once: Schannel credentials and certificate stores on Windows, an OpenSSL
// SSL_CTX elsewhere. Shared by every connection made with it (Context::Ptr).
//
// Sessions: a client resumes an earlier session with the same server when the engine kept one.
// OpenSSL: the context keeps a few per server (host name checked and port), only from
// connections whose certificate checks passed without a problem offered to the handler. Schannel
// keeps its own, per credentials (one set per context) and target name (the host name checked).
// A server context issues stateless tickets and keeps nothing per client.
//
// Threads: the setters (enableExtendedCertificateVerification, disableProtocols,
// addTrustedCertificates, setPrivateKeyFile) belong to the creator before the first connection
// uses the context; the rest may be called from any thread. The engine state is created lazily,
// once, under the context's lock.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"

#include <memory>
#include <string>

namespace Tovra::Net {

class X509Certificate;

class Context : public RefCountedObject {
public:
    using Ptr = AutoPtr<Context>;

    // Even values are client uses, odd values server uses; the higher pairs raise the lowest
    // protocol version (TLS 1.0, 1.1, 1.2, 1.3).
    enum Usage {
        CLIENT_USE = 0,
        SERVER_USE,
        TLS_CLIENT_USE,
        TLS_SERVER_USE,
        TLSV1_CLIENT_USE,
        TLSV1_SERVER_USE,
        TLSV1_1_CLIENT_USE,
        TLSV1_1_SERVER_USE,
        TLSV1_2_CLIENT_USE,
        TLSV1_2_SERVER_USE,
        TLSV1_3_CLIENT_USE,
        TLSV1_3_SERVER_USE
    };
    enum VerificationMode { VERIFY_NONE = 0, VERIFY_RELAXED = 1, VERIFY_STRICT = 2, VERIFY_ONCE = 3 };
    enum Options {
        OPT_PERFORM_REVOCATION_CHECK = 1,
        OPT_TRUST_ROOTS_WIN_CERT_STORE = 2,
        OPT_USE_MACHINE_STORE = 4,
        OPT_USE_STRONG_CRYPTO = 8,
        OPT_LOAD_CERT_FROM_FILE = 16,
        OPT_DEFAULTS = OPT_PERFORM_REVOCATION_CHECK | OPT_TRUST_ROOTS_WIN_CERT_STORE | OPT_USE_STRONG_CRYPTO
    };
    enum Protocols {
        PROTO_SSLV2 = 1,
        PROTO_SSLV3 = 2,
        PROTO_TLSV1 = 4,
        PROTO_TLSV1_1 = 8,
        PROTO_TLSV1_2 = 16,
        PROTO_TLSV1_3 = 32
    };

    // Stores the values and creates the platform's certificate stores (Windows: a memory store
    // inside a collection store, plus the system "ROOT" store with OPT_TRUST_ROOTS_WIN_CERT_STORE;
    // elsewhere the system's default trust paths). SSLException with the failing step's text.
    // A usage above TLSV1_3_SERVER_USE is refused when the engine state is first built:
    // InvalidArgumentException "Unsupported SSL/TLS protocol version".
    Context(Usage usage, const std::string& certificateNameOrPath, VerificationMode verificationMode = VERIFY_RELAXED,
            int options = OPT_DEFAULTS, const std::string& certificateStoreName = "MY");

    // On by default: on Windows the security package also compares the server name.
    void enableExtendedCertificateVerification(bool flag) { _extendedCertificateVerification = flag; }
    bool extendedCertificateVerificationEnabled() const { return _extendedCertificateVerification; }
    // Adds the PROTO_ bits to the set that is never offered.
    void disableProtocols(int protocols) { _disabledProtocols |= protocols; }
    int disabledProtocols() const { return _disabledProtocols; }
    // The PROTO_ bits the engine may offer: those of the usage, minus the disabled ones. Client
    // uses never offer SSL 3.0, TLS 1.0 or TLS 1.1: what they protect can be read by anyone who
    // can downgrade the connection. May be 0, which fails the first handshake.
    int enabledProtocols() const;

    Usage usage() const { return _usage; }
    bool isForServerUse() const { return (_usage & 1) != 0; }
    VerificationMode verificationMode() const { return _verificationMode; }
    int options() const { return _options; }
    const std::string& certificateNameOrPath() const { return _certificateNameOrPath; }
    const std::string& certificateStoreName() const { return _certificateStoreName; }

    // Trusts every certificate of a PEM file as a root, besides the system's (an organisation's
    // own CA). On Windows they go into the context's memory store, which the CA check consults.
    // SSLException "Cannot load trusted certificates from <path>" with the reason when the file
    // cannot be read or holds no certificate.
    void addTrustedCertificates(const std::string& pemPath);
    // Server use outside Windows: the PEM private key of the certificate file given as
    // certificateNameOrPath (with OPT_LOAD_CERT_FROM_FILE). Read when the engine state is built.
    void setPrivateKeyFile(const std::string& path) { _privateKeyFile = path; }
    const std::string& privateKeyFile() const { return _privateKeyFile; }

    // The own certificate, loaded on first request from the file (OPT_LOAD_CERT_FROM_FILE) or
    // the named store. NoCertificateException "Certificate requested, but no certificate name
    // or path provided" without a name; SSLException when it cannot be loaded.
    X509Certificate certificate();

    // The engine's state, defined by each platform beside its sources (what it builds lazily,
    // such as the Schannel credentials or the SSL_CTX, it guards with a lock of its own).
    struct Native;
    Native& native();

protected:
    ~Context() override;

private:
    // Defined by the platform: creates the stores of the constructor.
    void createNative();

    Usage _usage;
    VerificationMode _verificationMode;
    int _options;
    int _disabledProtocols = 0;
    bool _extendedCertificateVerification = true;
    std::string _certificateNameOrPath;
    std::string _certificateStoreName;
    std::string _privateKeyFile;
    std::unique_ptr<Native> _pNative;
};

} // namespace Tovra::Net

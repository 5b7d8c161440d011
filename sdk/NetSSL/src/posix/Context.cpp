// POSIX: the context's SSL_CTX, its trust (the system's default paths plus added roots) and its
// own certificate.
#include "CertificateNative.h"
#include "ContextNative.h"
#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

#include <openssl/pem.h>

#include <cstdio>

namespace Tovra::Net {

namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int openSSLVersion(int protocol)
{
    switch (protocol) {
    case Context::PROTO_SSLV3: return SSL3_VERSION;
    case Context::PROTO_TLSV1: return TLS1_VERSION;
    case Context::PROTO_TLSV1_1: return TLS1_1_VERSION;
    case Context::PROTO_TLSV1_2: return TLS1_2_VERSION;
    default: return TLS1_3_VERSION;
    }
}

long disableOption(int protocol)
{
    switch (protocol) {
    case Context::PROTO_SSLV3: return SSL_OP_NO_SSLv3;
    case Context::PROTO_TLSV1: return SSL_OP_NO_TLSv1;
    case Context::PROTO_TLSV1_1: return SSL_OP_NO_TLSv1_1;
    case Context::PROTO_TLSV1_2: return SSL_OP_NO_TLSv1_2;
    default: return SSL_OP_NO_TLSv1_3;
    }
}

// The lowest and highest enabled version bound the range; a version disabled inside it is
// switched off on its own.
void restrictProtocols(SSL_CTX* ctx, int enabled)
{
    if (enabled == 0) throw SSLException("No TLS protocol version is enabled for this context");
    int lowest = 0;
    int highest = 0;
    for (int bit = Context::PROTO_SSLV3; bit <= Context::PROTO_TLSV1_3; bit <<= 1) {
        if (!(enabled & bit)) continue;
        if (!lowest) lowest = bit;
        highest = bit;
    }
    SSL_CTX_set_min_proto_version(ctx, openSSLVersion(lowest));
    SSL_CTX_set_max_proto_version(ctx, openSSLVersion(highest));
    for (int bit = lowest; bit < highest; bit <<= 1) {
        if (!(enabled & bit)) SSL_CTX_set_options(ctx, disableOption(bit));
    }
}

UniqueX509 readCertificateFile(const std::string& path)
{
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "r"));
    if (!file) throw SSLException("Cannot load certificate", path);
    UniqueX509 cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    if (!cert) throw SSLException("Cannot load certificate", path + ": " + takeOpenSSLError("no certificate found"));
    return cert;
}

} // namespace

void Context::createNative()
{
    _pNative = std::make_unique<Native>();
    _pNative->ctx.reset(SSL_CTX_new(TLS_method()));
    if (!_pNative->ctx) throw SSLException("Cannot create TLS context", takeOpenSSLError());
    if (!isForServerUse() && SSL_CTX_set_default_verify_paths(_pNative->ctx.get()) != 1) {
        throw SSLException("Cannot load the system's trusted certificates", takeOpenSSLError());
    }
}

Context::Native& Context::native()
{
    return *_pNative;
}

SSL_CTX* Context::Native::acquire(const Context& context)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (configured) return ctx.get();
    restrictProtocols(ctx.get(), context.enabledProtocols());
    // The engine's BIO takes every record at once, so OpenSSL's own write buffer is never held
    // for a retry; both buffers are released while a connection is idle (thousands of idle
    // tunnels would otherwise keep 30 KiB or more each).
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_RELEASE_BUFFERS);
    // A TCP end without the close notification is the end of input, as on Windows.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!context.isForServerUse()) {
        // A resumed session skips receiving, decoding and verifying the server's chain. The
        // engine keeps the sessions itself, per checked host name and port (ClientSessionCache),
        // instead of OpenSSL's cache, which knows neither.
        SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(ctx.get(), keepClientSession);
    } else {
        // Clients resume with stateless tickets: the session travels inside the ticket, sealed
        // with this context's key, so the server keeps nothing per client and no cache grows with
        // their number (OpenSSL's server cache, which TLS 1.2 session ids would fill, stays off).
        // TLS 1.3 tickets are not sent at the end of the handshake: the engine issues them with
        // its first data (SecureSocketImpl.cpp), so they cost the client no wake-up of their own.
        SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
        SSL_CTX_set_num_tickets(ctx.get(), 0);
        const std::string& certPath = context.certificateNameOrPath();
        if (certPath.empty()) throw NoCertificateException("Certificate requested, but no certificate name or path provided");
        if (SSL_CTX_use_certificate_chain_file(ctx.get(), certPath.c_str()) != 1) {
            throw SSLException("Cannot load certificate", certPath + ": " + takeOpenSSLError());
        }
        const std::string& keyPath = context.privateKeyFile().empty() ? certPath : context.privateKeyFile();
        if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx.get()) != 1) {
            throw SSLException("Cannot load private key", keyPath + ": " + takeOpenSSLError());
        }
    }
    configured = true;
    return ctx.get();
}

void Context::addTrustedCertificates(const std::string& pemPath)
{
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(pemPath.c_str(), "r"));
    if (!file) throw SSLException("Cannot load trusted certificates from " + pemPath, "cannot open the file");
    X509_STORE* store = SSL_CTX_get_cert_store(_pNative->ctx.get());
    int added = 0;
    ERR_clear_error();
    while (UniqueX509 cert{PEM_read_X509(file.get(), nullptr, nullptr, nullptr)}) {
        if (X509_STORE_add_cert(store, cert.get()) != 1) {
            throw SSLException("Cannot load trusted certificates from " + pemPath, takeOpenSSLError());
        }
        ++added;
    }
    // The loop ends at the end of the file (a "no start line" error) or at a damaged block.
    const unsigned long last = ERR_peek_last_error();
    const bool cleanEnd = ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
    if (added == 0 || (last != 0 && !cleanEnd)) {
        throw SSLException("Cannot load trusted certificates from " + pemPath,
                           added == 0 ? std::string("no certificate found") : takeOpenSSLError());
    }
    ERR_clear_error();
}

X509Certificate Context::certificate()
{
    if (_certificateNameOrPath.empty()) {
        throw NoCertificateException("Certificate requested, but no certificate name or path provided");
    }
    std::lock_guard<std::mutex> lock(_pNative->mutex);
    if (!_pNative->ownCertificate) _pNative->ownCertificate = readCertificateFile(_certificateNameOrPath);
    X509_up_ref(_pNative->ownCertificate.get());
    return makeCertificate(_pNative->ownCertificate.get());
}

} // namespace Tovra::Net

// POSIX: owning handles for OpenSSL objects and the one translation of OpenSSL's error queue.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace Tovra::Net {

struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
struct SslSessionFree {
    void operator()(SSL_SESSION* p) const { SSL_SESSION_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using UniqueSslCtx = std::unique_ptr<SSL_CTX, SslCtxFree>;
using UniqueSsl = std::unique_ptr<SSL, SslFree>;
using UniqueSslSession = std::unique_ptr<SSL_SESSION, SslSessionFree>;
using UniqueX509 = std::unique_ptr<X509, X509Free>;

// The text of the oldest error in the thread's OpenSSL queue (or fallback when it is empty);
// empties the queue.
inline std::string takeOpenSSLError(const char* fallback = "unknown TLS error")
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    // "error:0A000126:SSL routines::unexpected eof while reading" -> the reason after the last
    // colon reads best in a message.
    std::string s(text);
    const auto colon = s.rfind(':');
    return colon == std::string::npos ? s : s.substr(colon + 1);
}

} // namespace Tovra::Net

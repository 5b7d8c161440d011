// POSIX: what a Context holds for OpenSSL.
#pragma once

#include "ClientSessionCache.h"
#include "OpenSSLHandles.h"
#include "Tovra/Context.h"

#include <mutex>
#include <vector>

namespace Tovra::Net {

struct Context::Native {
    // Created with the context; configured (protocols, own certificate) on first use, after the
    // creator's setters have run.
    UniqueSslCtx ctx;
    std::mutex mutex;
    bool configured = false;
    UniqueX509 ownCertificate;
    // Client use: the sessions of this context's connections, to resume (see SecureSocketImpl).
    ClientSessionCache sessions;

    // The SSL_CTX, configured once for context.
    SSL_CTX* acquire(const Context& context);
};

// The client context's new-session callback, defined by the engine (SecureSocketImpl.cpp): hands
// a connection's new session to its context's cache, once the connection's checks allow it.
int keepClientSession(SSL* ssl, SSL_SESSION* session);

} // namespace Tovra::Net

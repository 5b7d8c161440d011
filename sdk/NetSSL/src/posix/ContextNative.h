// POSIX: what a Context holds for OpenSSL.
#pragma once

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

    // The SSL_CTX, configured once for context.
    SSL_CTX* acquire(const Context& context);
};

} // namespace Tovra::Net

#include "Tovra/Context.h"

// The platform's definition of Context::Native, which the destructor needs.
#include "ContextNative.h"

#include "Tovra/Exception.h"
#include "Tovra/X509Certificate.h"

namespace Tovra::Net {

Context::Context(Usage usage, const std::string& certificateNameOrPath, VerificationMode verificationMode, int options,
                 const std::string& certificateStoreName)
    : _usage(usage), _verificationMode(verificationMode), _options(options),
      _certificateNameOrPath(certificateNameOrPath), _certificateStoreName(certificateStoreName)
{
    createNative();
}

Context::~Context() = default;

int Context::enabledProtocols() const
{
    static constexpr int ALL = PROTO_SSLV3 | PROTO_TLSV1 | PROTO_TLSV1_1 | PROTO_TLSV1_2 | PROTO_TLSV1_3;
    int lowest;
    switch (_usage) {
    case CLIENT_USE:
    case SERVER_USE:
    case TLS_CLIENT_USE:
    case TLS_SERVER_USE: lowest = PROTO_SSLV3; break;
    case TLSV1_CLIENT_USE:
    case TLSV1_SERVER_USE: lowest = PROTO_TLSV1; break;
    case TLSV1_1_CLIENT_USE:
    case TLSV1_1_SERVER_USE: lowest = PROTO_TLSV1_1; break;
    case TLSV1_2_CLIENT_USE:
    case TLSV1_2_SERVER_USE: lowest = PROTO_TLSV1_2; break;
    case TLSV1_3_CLIENT_USE:
    case TLSV1_3_SERVER_USE: lowest = PROTO_TLSV1_3; break;
    default: throw InvalidArgumentException("Unsupported SSL/TLS protocol version");
    }
    // The bits rise with the version, so the usage's lowest version and every later one remain.
    int protocols = ALL & ~(lowest - 1);
    // A client never offers what a man in the middle could downgrade it to and then read.
    if (!isForServerUse()) protocols &= PROTO_TLSV1_2 | PROTO_TLSV1_3;
    return protocols & ~_disabledProtocols;
}

} // namespace Tovra::Net

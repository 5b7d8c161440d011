/*
 * Builds the client TLS setup from ClientTlsSettings: a client context and a certificate handler
 * that logs each problem before deciding it. installCertificateHandler swaps only SSLManager's
 * client certificate handler and keeps the default context and passphrase handler.
 * installClientTls replaces all three.
 */
#include "Tovra/ClientTls.h"

#include "Tovra/Context.h"
#include "Tovra/InvalidCertificateHandler.h"
#include "Tovra/Logger.h"
#include "Tovra/SSLManager.h"

#include <memory>

namespace Tovra::Net {

namespace {

using Tovra::Net::VerificationErrorArgs;

// The handshake's exception names only the check that failed; the log must also say what the
// certificate was and what was wrong with it.
void logProblem(Tovra::Logger& logger, bool accepted, const VerificationErrorArgs& args)
{
    const std::string text = "Certificate problem: " + args.errorMessage() + " (certificate " +
                             args.certificate().subjectName() + ", issued by " + args.certificate().issuerName() +
                             (accepted ? "); accepted as configured" : "); rejected");
    // An accepted problem is a warning and a rejected one an error, so a connection that went on
    // despite a bad certificate still leaves a trace.
    if (accepted)
        logger.warning(text);
    else
        logger.error(text);
}

// The handler the settings ask for, which also logs every problem it decides on.
template <class Handler, bool accepted>
class LoggingHandler : public Handler {
public:
    // false subscribes the handler to the client verification-error event, not the server one.
    LoggingHandler() : Handler(false), _logger(Tovra::Logger::get("Quorvan.TLS")) {}
    void onInvalidCertificate(const void* pSender, VerificationErrorArgs& args) override
    {
        // Logging comes first so that the problem is recorded before the base handler decides it.
        logProblem(_logger, accepted, args);
        Handler::onInvalidCertificate(pSender, args);
    }

private:
    Tovra::Logger& _logger;
};

using LoggingRejectHandler = LoggingHandler<Tovra::Net::RejectCertificateHandler, false>;
using LoggingAcceptHandler = LoggingHandler<Tovra::Net::AcceptCertificateHandler, true>;

} // namespace

Tovra::Net::Context::Ptr createClientContext(const ClientTlsSettings& settings)
{
    using Tovra::Net::Context;
    Context::Ptr pContext(new Context(Context::CLIENT_USE, "", Context::VERIFY_RELAXED, Context::OPT_DEFAULTS, "MY"));
    pContext->enableExtendedCertificateVerification(settings.extendedCertificateVerification);
    // With an empty caFile no trust anchors are added and the context keeps whatever it trusts by
    // default.
    if (!settings.caFile.empty()) pContext->addTrustedCertificates(settings.caFile);
    return pContext;
}

namespace {

std::unique_ptr<Tovra::Net::InvalidCertificateHandler> certificateHandler(const ClientTlsSettings& settings)
{
    // With acceptUnknownCertificate set, every problem is ignored and the connection goes on.
    if (settings.acceptUnknownCertificate) return std::make_unique<LoggingAcceptHandler>();
    return std::make_unique<LoggingRejectHandler>();
}

} // namespace

void installCertificateHandler(const ClientTlsSettings& settings)
{
    Tovra::Net::SSLManager::instance().setClientCertificateHandler(certificateHandler(settings));
}

void installClientTls(const ClientTlsSettings& settings)
{
    // The null passphrase handler replaces any installed one; SSLManager allows null handlers.
    Tovra::Net::SSLManager::instance().initializeClient(nullptr, certificateHandler(settings),
                                                        createClientContext(settings));
}

} // namespace Tovra::Net

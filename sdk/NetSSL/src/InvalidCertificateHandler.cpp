/*
 * Certificate and passphrase handlers join the manager's events when built and leave them when
 * destroyed; the certificate subclasses decide, for each verification problem offered, whether it
 * is ignored.
 */
#include "Tovra/InvalidCertificateHandler.h"

#include "Tovra/SSLManager.h"

#include <iostream>
#include <string>

namespace Tovra::Net {

namespace {

BasicEvent<VerificationErrorArgs>& eventFor(bool server)
{
    SSLManager& manager = SSLManager::instance();
    return server ? manager.ServerVerificationError : manager.ClientVerificationError;
}

} // namespace

InvalidCertificateHandler::InvalidCertificateHandler(bool handleErrorsOnServerSide)
    : _handleErrorsOnServerSide(handleErrorsOnServerSide)
{
    // The lambda holds this, so the subscription kept here is what the destructor removes before
    // the handler goes.
    _subscription = eventFor(handleErrorsOnServerSide).add(
        [this](const void* pSender, VerificationErrorArgs& args) { onInvalidCertificate(pSender, args); });
}

InvalidCertificateHandler::~InvalidCertificateHandler()
{
    // The same side flag picks the same event the constructor joined.
    eventFor(_handleErrorsOnServerSide).remove(_subscription);
}

void AcceptCertificateHandler::onInvalidCertificate(const void*, VerificationErrorArgs& errorCert)
{
    errorCert.setIgnoreError(true);
}

void RejectCertificateHandler::onInvalidCertificate(const void*, VerificationErrorArgs& errorCert)
{
    errorCert.setIgnoreError(false);
}

void ConsoleCertificateHandler::onInvalidCertificate(const void*, VerificationErrorArgs& errorCert)
{
    // Blocks the delivering thread on standard input until a line arrives.
    const X509Certificate& certificate = errorCert.certificate();
    std::cout << "\nWARNING: Certificate verification failed\n"
              << "----------------------------------------\n"
              << "Issuer Name:  " << certificate.issuerName() << "\n"
              << "Subject Name: " << certificate.subjectName() << "\n\n"
              << "The certificate yielded the error: " << errorCert.errorMessage() << "\n\n"
              << "The error occurred in the certificate chain at position " << errorCert.errorDepth() << "\n"
              << "Accept the certificate (y,n)? " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only an exact "y" or "Y" accepts; an empty line, any other text or closed input (the answer
    // stays empty) rejects.
    errorCert.setIgnoreError(answer == "y" || answer == "Y");
}

PrivateKeyPassphraseHandler::PrivateKeyPassphraseHandler(bool onServerSide) : _serverSide(onServerSide)
{
    // Both sides share one passphrase event; onServerSide only sets _serverSide.
    _subscription = SSLManager::instance().PrivateKeyPassphraseRequired.add(
        [this](const void* pSender, std::string& passphrase) { onPrivateKeyRequested(pSender, passphrase); });
}

PrivateKeyPassphraseHandler::~PrivateKeyPassphraseHandler()
{
    SSLManager::instance().PrivateKeyPassphraseRequired.remove(_subscription);
}

} // namespace Tovra::Net

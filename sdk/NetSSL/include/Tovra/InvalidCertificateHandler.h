// Decides about problems with a peer's certificate. An instance subscribes to the SSLManager's
// client (or server) verification-error event for its whole life; the event is raised on the
// thread doing the handshake, so onInvalidCertificate may run on several threads at once and
// must only decide (set or leave the ignore flag).
#pragma once

#include "Tovra/BasicEvent.h"
#include "Tovra/VerificationErrorArgs.h"

namespace Tovra::Net {

class InvalidCertificateHandler {
public:
    // handleErrorsOnServerSide: subscribe to the server event instead of the client one.
    explicit InvalidCertificateHandler(bool handleErrorsOnServerSide);
    virtual ~InvalidCertificateHandler();
    InvalidCertificateHandler(const InvalidCertificateHandler&) = delete;
    InvalidCertificateHandler& operator=(const InvalidCertificateHandler&) = delete;

    virtual void onInvalidCertificate(const void* pSender, VerificationErrorArgs& errorCert) = 0;

protected:
    bool _handleErrorsOnServerSide;

private:
    BasicEvent<VerificationErrorArgs>::Id _subscription;
};

// Ignores every problem. Whoever can intercept the connection can then read what goes over it.
class AcceptCertificateHandler : public InvalidCertificateHandler {
public:
    explicit AcceptCertificateHandler(bool handleErrorsOnServerSide) : InvalidCertificateHandler(handleErrorsOnServerSide) {}
    void onInvalidCertificate(const void* pSender, VerificationErrorArgs& errorCert) override;
};

// Lets every problem fail the connection.
class RejectCertificateHandler : public InvalidCertificateHandler {
public:
    explicit RejectCertificateHandler(bool handleErrorsOnServerSide) : InvalidCertificateHandler(handleErrorsOnServerSide) {}
    void onInvalidCertificate(const void* pSender, VerificationErrorArgs& errorCert) override;
};

// Prints the problem and the certificate's names on the console and asks
// "Accept the certificate (y,n)? "; only "y" or "Y" accepts.
class ConsoleCertificateHandler : public InvalidCertificateHandler {
public:
    explicit ConsoleCertificateHandler(bool handleErrorsOnServerSide) : InvalidCertificateHandler(handleErrorsOnServerSide) {}
    void onInvalidCertificate(const void* pSender, VerificationErrorArgs& errorCert) override;
};

} // namespace Tovra::Net

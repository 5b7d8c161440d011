// What the invalid-certificate event tells its subscribers about one problem with a peer's
// certificate; a subscriber sets ignoreError to let the connection go on despite it.
#pragma once

#include "Tovra/X509Certificate.h"

#include <string>

namespace Tovra::Net {

class VerificationErrorArgs {
public:
    // errorDepth: index of the certificate (or chain) concerned, 0 for the peer's own;
    // errorNumber: the platform's status code, or 0.
    VerificationErrorArgs(const X509Certificate& certificate, int errorDepth, int errorNumber,
                          const std::string& errorMessage)
        : _certificate(certificate), _errorDepth(errorDepth), _errorNumber(errorNumber), _errorMessage(errorMessage)
    {
    }

    const X509Certificate& certificate() const { return _certificate; }
    int errorDepth() const { return _errorDepth; }
    int errorNumber() const { return _errorNumber; }
    const std::string& errorMessage() const { return _errorMessage; }
    void setIgnoreError(bool ignore) { _ignoreError = ignore; }
    bool getIgnoreError() const { return _ignoreError; }

private:
    X509Certificate _certificate;
    int _errorDepth;
    int _errorNumber;
    std::string _errorMessage;
    bool _ignoreError = false;
};

} // namespace Tovra::Net

#pragma once

#include "Tovra/SSLManager.h"

namespace Tovra::Net {

template <class Exc>
void offerOrThrow(const X509Certificate& certificate, int depth, int errorNumber, const std::string& message,
                  const Exc& exc)
{
    VerificationErrorArgs args(certificate, depth, errorNumber, message);
    if (!SSLManager::instance().offerInvalidCertificate(false, args)) throw exc;
}

} // namespace Tovra::Net

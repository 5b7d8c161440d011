/*
 * Wraps a shared native certificate and checks a host name against its common name, DNS names and
 * IP addresses.
 */
#include "Tovra/X509Certificate.h"

#include "HostNameMatch.h"

namespace Tovra::Net {

X509Certificate::X509Certificate(std::shared_ptr<const Native> pNative) : _pNative(std::move(pNative))
{
}

bool X509Certificate::verify(const std::string& hostName) const
{
    return matchHostName(hostName, CertificateNames{commonName(), dnsNames(), ipAddresses()});
}

} // namespace Tovra::Net

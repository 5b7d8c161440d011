// Whether a certificate names a host, by the rules of RFC 6125 (section 6) for DNS names and of
// RFC 2818 for IP addresses. Pure: no name is ever looked up.
#pragma once

#include <string>
#include <vector>

namespace Tovra::Net {

struct CertificateNames {
    // The subject's common name; consulted only when there is no DNS name.
    std::string commonName;
    // The dNSName entries of the subject-alternative-name extension, as stored.
    std::vector<std::string> dnsNames;
    // The iPAddress entries of that extension, each as its 4 or 16 raw bytes.
    std::vector<std::string> ipAddresses;
};

// host: a DNS name (a trailing dot allowed), an IPv4 address, or an IPv6 address in any of its
// textual forms (brackets allowed). See the implementation's comment for the exact rules.
bool matchHostName(const std::string& host, const CertificateNames& names);

} // namespace Tovra::Net

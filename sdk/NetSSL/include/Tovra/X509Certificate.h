// One certificate as the platform holds it (a CryptoAPI certificate context on Windows, an
// OpenSSL X509 elsewhere). Copies share the platform object; it is released with the last copy.
// Immutable, so copies may be used from any threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Tovra::Net {

class X509Certificate {
public:
    struct Native;
    explicit X509Certificate(std::shared_ptr<const Native> pNative);

    // Distinguished names in the platform's usual one-line form.
    std::string subjectName() const;
    std::string issuerName() const;
    // The subject's common name (2.5.4.3), or empty.
    std::string commonName() const;
    // The DNS names of the subject-alternative-name extension (2.5.29.17), as stored.
    std::vector<std::string> dnsNames() const;
    // The IP addresses of that extension, each as its 4 or 16 raw bytes.
    std::vector<std::string> ipAddresses() const;
    // Whether the certificate names hostName (a DNS name, or an IPv4 or IPv6 address) by the
    // rules of RFC 6125: see matchHostName. Never looks a name up in the DNS.
    bool verify(const std::string& hostName) const;

    const Native& native() const { return *_pNative; }

private:
    std::shared_ptr<const Native> _pNative;
};

} // namespace Tovra::Net

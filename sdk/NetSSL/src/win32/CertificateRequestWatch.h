// Windows: notices a server's request for a client certificate in the clear part of a handshake.
//
// Schannel reports such a request as SEC_I_INCOMPLETE_CREDENTIALS; Wine's Schannel (on GnuTLS)
// does not, and carries on without a certificate. Up to TLS 1.2 the request travels before the
// ChangeCipherSpec, in the clear, so reading the server's records as they arrive finds it on
// every system. From TLS 1.3 on it is encrypted; there Schannel's own report is relied on.
#pragma once

#include <cstddef>

namespace Tovra::Net {

class CertificateRequestWatch {
public:
    // Feeds the next bytes received from the server; true once a CertificateRequest was seen.
    // Stops looking at the first record that is not in the clear.
    bool feed(const char* bytes, std::size_t length);

private:
    void feedHandshake(const unsigned char* bytes, std::size_t length);

    bool _seen = false;
    bool _done = false;
    unsigned char _recordHeader[5] = {};
    std::size_t _recordHeaderHave = 0;
    std::size_t _recordLeft = 0;
    bool _handshakeRecord = false;
    unsigned char _messageHeader[4] = {};
    std::size_t _messageHeaderHave = 0;
    std::size_t _messageLeft = 0;
};

} // namespace Tovra::Net

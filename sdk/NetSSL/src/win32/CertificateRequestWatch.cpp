// Windows: a minimal reader of the TLS record and handshake layers, enough to spot one message.
#include "CertificateRequestWatch.h"

#include <algorithm>

namespace Tovra::Net {

namespace {

constexpr unsigned char kChangeCipherSpec = 20;
constexpr unsigned char kHandshake = 22;
constexpr unsigned char kApplicationData = 23;
constexpr unsigned char kCertificateRequest = 13;

} // namespace

bool CertificateRequestWatch::feed(const char* data, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    while (length > 0 && !_done && !_seen) {
        if (_recordHeaderHave < sizeof(_recordHeader)) {
            _recordHeader[_recordHeaderHave++] = *bytes++;
            --length;
            if (_recordHeaderHave < sizeof(_recordHeader)) continue;
            unsigned char type = _recordHeader[0];
            // From here on the server's records are encrypted.
            if (type == kChangeCipherSpec || type == kApplicationData) _done = true;
            _handshakeRecord = type == kHandshake;
            _recordLeft = (std::size_t(_recordHeader[3]) << 8) | _recordHeader[4];
            if (_recordLeft == 0) _recordHeaderHave = 0;
            continue;
        }
        std::size_t n = std::min(length, _recordLeft);
        if (_handshakeRecord) feedHandshake(bytes, n);
        bytes += n;
        length -= n;
        _recordLeft -= n;
        if (_recordLeft == 0) _recordHeaderHave = 0;
    }
    return _seen;
}

// Handshake messages may span records and records may hold several; only the type matters.
void CertificateRequestWatch::feedHandshake(const unsigned char* bytes, std::size_t length)
{
    while (length > 0 && !_seen) {
        if (_messageLeft > 0) {
            std::size_t n = std::min(length, _messageLeft);
            bytes += n;
            length -= n;
            _messageLeft -= n;
            continue;
        }
        _messageHeader[_messageHeaderHave++] = *bytes++;
        --length;
        if (_messageHeaderHave < sizeof(_messageHeader)) continue;
        _messageHeaderHave = 0;
        if (_messageHeader[0] == kCertificateRequest) _seen = true;
        _messageLeft = (std::size_t(_messageHeader[1]) << 16) | (std::size_t(_messageHeader[2]) << 8) |
                       _messageHeader[3];
    }
}

} // namespace Tovra::Net

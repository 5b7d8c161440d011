#include "RelayWire.h"

#include "Tovra/Base64.h"
#include "Tovra/NetException.h"
#include "Tovra/SHA1.h"

#include <algorithm>

namespace PorthaulTool::Wire {

std::string acceptValue(const std::string& key)
{
    static const std::string GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    const Tovra::SHA1::Digest digest = Tovra::SHA1::digest(key + GUID);
    return Tovra::Base64::encode(digest.data(), digest.size());
}

std::string frameHeader(int flags, std::size_t payloadLength)
{
    std::string header(1, char(flags));
    if (payloadLength < 126) {
        header += char(payloadLength);
    } else if (payloadLength <= 0xffff) {
        header += char(126);
        header += char(payloadLength >> 8);
        header += char(payloadLength & 0xff);
    } else {
        header += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) header += char((std::uint64_t(payloadLength) >> shift) & 0xff);
    }
    return header;
}

bool equalsConstantTime(std::string_view expected, std::string_view given)
{
    unsigned diff = expected.size() == given.size() ? 0u : 1u;
    // Walk the expected text whole whatever the given length, so the time tells nothing but
    // the secret's length.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(expected[i]) ^ other;
    }
    return diff == 0;
}

void sendAll(Tovra::Net::StreamSocket& socket, std::string_view data)
{
    while (!data.empty()) {
        const int sent = socket.sendBytes(data.data(), int(std::min<std::size_t>(data.size(), 1 << 20)));
        if (sent <= 0) throw Tovra::Net::NetException("Connection closed while sending");
        data.remove_prefix(std::size_t(sent));
    }
}

} // namespace PorthaulTool::Wire

#include "RelayWire.h"

#include "Tovra/NetException.h"

#include <algorithm>

namespace PorthaulTool::Wire {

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

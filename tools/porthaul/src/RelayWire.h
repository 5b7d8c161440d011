// Small pieces of the server's side of the wire: the comparisons and writes the handshake needs.
// (The accept value and frame headers are the WebSocket's own, shared with the client side.)
// Private to the relay.
#pragma once

#include "Tovra/StreamSocket.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace PorthaulTool::Wire {

// Compares in time that depends on the lengths only, not on where the texts differ, so a
// client cannot find a secret byte by byte.
bool equalsConstantTime(std::string_view expected, std::string_view given);
// Sends every byte of data; the socket's exceptions pass through.
void sendAll(Tovra::Net::StreamSocket& socket, std::string_view data);

} // namespace PorthaulTool::Wire

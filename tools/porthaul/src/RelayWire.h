// Small pieces of the server's side of the wire: the WebSocket accept value, raw frame headers
// for the faults that must write frames by hand, and the comparisons and writes the handshake
// needs. Private to the relay.
#pragma once

#include "Tovra/StreamSocket.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace PorthaulTool::Wire {

// base64(SHA-1(key + the RFC 6455 GUID)).
std::string acceptValue(const std::string& key);
// The header of an unmasked final frame with that first byte and payload length, in the
// shortest length form.
std::string frameHeader(int flags, std::size_t payloadLength);
// Compares in time that depends on the lengths only, not on where the texts differ, so a
// client cannot find a secret byte by byte.
bool equalsConstantTime(std::string_view expected, std::string_view given);
// Sends every byte of data; the socket's exceptions pass through.
void sendAll(Tovra::Net::StreamSocket& socket, std::string_view data);

} // namespace PorthaulTool::Wire

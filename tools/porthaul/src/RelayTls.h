// The relay's side of wss: the server context built from the options, and the raw bytes of the
// stall fault. Private to the relay.
#pragma once

#include "PorthaulTool/Relay.h"
#include "Tovra/Context.h"
#include "Tovra/StreamSocket.h"

namespace PorthaulTool::Tls {

// Null when the options name no certificate (plain ws). Otherwise a server context whose
// certificate and key are already loaded, so that a bad file fails the relay's start instead of
// every client's handshake: Tovra::Net::SSLException (or NoCertificateException) with the
// engine's reason. InvalidArgumentException when only one of the two files is named, or when the
// fault needs TLS and none is configured; NotImplementedException on Windows, where the relay
// serves plain ws only.
Tovra::Net::Context::Ptr serverContext(const RelayOptions& options);

// Writes the first bytes of a TLS record (its header and part of its body) straight into the TCP
// connection under a TLS socket, bypassing the engine: the peer's engine then holds a record it
// can never finish. The socket's exceptions pass through; InvalidArgumentException when socket
// is not a TLS socket.
void sendPartialRecord(Tovra::Net::StreamSocket& socket);

} // namespace PorthaulTool::Tls

// What the two sockets of a tunnel wait for, for both ends of the tunnel (the forwarder's
// connections and the relay's tunnels): the rules are the same, only the reasons to stop
// reading differ.
#pragma once

#include "Tovra/Porthaul/OutputBuffer.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/WebSocket.h"

namespace Tovra::Porthaul {

// A WebSocket: writing while frames are queued; reading while mayRead, and then at once (Pending)
// when whole frames or decrypted bytes already wait, which a poll would never report.
Interest webSocketInterest(const Net::WebSocket& webSocket, bool mayRead);

// A plain stream socket whose received bytes go out as frames: writing while output is pending,
// reading while mayRead.
Interest streamInterest(const OutputBuffer& output, bool mayRead);

} // namespace Tovra::Porthaul

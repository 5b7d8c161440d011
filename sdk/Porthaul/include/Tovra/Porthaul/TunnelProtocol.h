// The wire rules of the tunnel that both ends share (the forwarder here, the relay of the
// porthaul tool), and the dispatcher shape both serve tunnels with. Each lives here once; tests
// spell the values out so that a change is noticed.
#pragma once

#include "Tovra/Timespan.h"

namespace Tovra::Porthaul::Tunnel {

// The subprotocol a tunnel asks for and the server must echo byte for byte.
inline constexpr const char* PROTOCOL = "com.ostrid.porthaul.client/1.0";
inline constexpr const char* PROTOCOL_HEADER = "Sec-WebSocket-Protocol";
// The device port the server connects the tunnel to, in decimal.
inline constexpr const char* REMOTE_PORT_HEADER = "X-Porthaul-RemotePort";
// Largest payload of a tunnel frame in either direction.
inline constexpr int FRAME_PAYLOAD_SIZE = 2048;

// The dispatcher that serves the tunnels: workers, base poll wait (microseconds) and how often
// a worker may wait for more data on a busy socket within one turn (the turn also ends when
// other sockets wait for a worker).
inline constexpr int DISPATCHER_THREADS = 16;
inline constexpr Timespan::TimeDiff DISPATCHER_TIMEOUT = 5000;
inline constexpr int DISPATCHER_MAX_READS = 1000;

} // namespace Tovra::Porthaul::Tunnel

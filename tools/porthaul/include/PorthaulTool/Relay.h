// The relay: a small server that speaks the server side of the tunnel protocol and relays each
// tunnel WebSocket to 127.0.0.1:<X-Porthaul-RemotePort>. It is the peer of the end-to-end tests,
// the benchmarks and the demo, and runs in-process on both platforms.
//
// Opening request: any path, method POST (GET is accepted too), the subprotocol
// "com.ostrid.porthaul.client/1.0" requested, "X-Porthaul-RemotePort" naming an allowed port,
// and the credentials the options ask for. Answers: 101 with the subprotocol echoed on success;
// 401 on missing or wrong credentials; 403 for a port that is not allowed; 400 for a malformed
// request; 502 when the device port refuses the connection.
//
// After the upgrade: frames of at most 2048 payload bytes to the client, unmasked; masked frames
// required from the client (an unmasked one ends the tunnel with close 1002); pongs for pings;
// a close frame from the client is answered with a close frame and ends the tunnel; the device
// closing its side sends close 1000.
//
// Connections are accepted by a TCP server; one thread runs the TLS handshakes (wss) and reads
// the request heads of all of them at once (so clients that connect and say nothing, or half a
// ClientHello, hold no thread, and a real client is served however many of them wait), pool threads finish each handshake whose head is complete, and
// once upgraded one socket dispatcher serves all tunnels, so the number of concurrent tunnels is
// not bounded by threads (at least 200 are served at once).
//
// Threads: construct, stop and destroy from one owner thread; the accessors from any thread.
#pragma once

#include "Tovra/SocketAddress.h"
#include "Tovra/Timespan.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace PorthaulTool {

// Misbehaviours for tests; each applies to every tunnel unless said otherwise.
enum class RelayFault {
    NONE,
    NO_SUBPROTOCOL,         // 101 without "Sec-WebSocket-Protocol"
    SUBPROTOCOL_CASE,       // 101 echoing the subprotocol in upper case
    STATUS,                 // answers faultStatus (for example 500) instead of 101
    BIG_FRAME,              // after the upgrade, sends one binary frame of 4096 bytes first
    PING,                   // after the upgrade, sends a ping frame (the client must ignore it), then relays normally
    NO_PONG,                // never answers pings
    STALL_MID_FRAME,        // the first tunnel only: sends the header and half the payload of a 2048-byte
                            // frame, then nothing more (the tunnel stays open); other tunnels relay normally
    CLOSE_FIRST,            // sends a close frame (1000) right after the 101, then stops relaying
    EMPTY_FRAME,            // sends an empty binary frame right after the 101
    DATA_WITH_101,          // waits (up to 2 s) for the device's first bytes and sends them as a frame in the
                            // same write as the 101
    TLS_STALL,              // wss only, first tunnel only: after the 101, writes the start of a TLS record
                            // (header and a few body bytes) under the TLS engine, then nothing more (the
                            // tunnel stays open); later tunnels work normally
};

// Parses a --fault argument: "no-subprotocol", "subprotocol-case", "status:NNN", "big-frame",
// "ping", "no-pong", "stall-mid-frame", "close-first", "empty-frame", "data-with-101", "tls-stall".
// Throws Tovra::InvalidArgumentException for anything else.
void parseFault(const std::string& text, RelayFault& fault, int& status);

struct RelayOptions {
    Tovra::Net::SocketAddress listen{"127.0.0.1", 0};
    // Basic credentials required when user is not empty.
    std::string user;
    std::string password;
    // A bearer token ("Authorization: bearer <token>") accepted when not empty.
    std::string token;
    // No credentials required at all. Without it, a relay needs user or token.
    bool noAuth = false;
    // The device ports a tunnel may name; anything else gets 403.
    std::set<std::uint16_t> allowedPorts;
    RelayFault fault = RelayFault::NONE;
    int faultStatus = 500;
    // Time limit for reading the opening request and connecting to the device, counted from
    // accept. A connection out of time before its request is complete is closed unanswered.
    Tovra::Timespan handshakeTimeout{10 * Tovra::Timespan::SECONDS};
    // Serve wss: the PEM certificate chain and its PEM private key (both or neither; Linux only).
    // Plain ws when empty. The TLS handshake counts against handshakeTimeout like the opening
    // request, and runs on the thread that reads the request heads, never on one of its own.
    std::string tlsCertificateFile;
    std::string tlsPrivateKeyFile;
};

// What the relay saw, for tests and the demo. Counters only grow.
struct RelayStats {
    int upgraded = 0;          // tunnels opened (101 sent)
    int unauthorized = 0;      // 401 answers
    int forbidden = 0;         // 403 answers
    int active = 0;            // tunnels open now
    int pingsReceived = 0;     // pings from clients
    int pongsSent = 0;
    int pongsReceived = 0;     // pongs from clients (which never need to send any)
    std::vector<int> closeCodes;   // status codes of close frames received from clients, in order
                                   // (-1 for a close frame without a code)
    std::vector<std::string> remotePorts;  // X-Porthaul-RemotePort of each upgraded tunnel, in order
    std::uint64_t tlsHandshakes = 0;  // TLS handshakes completed (wss)
    std::uint64_t tlsResumed = 0;     // those of them that resumed a session from a ticket
};

class Relay {
public:
    // Loads the TLS certificate and key when named, binds and starts serving. Throws the
    // socket's exception when the address cannot be bound; Tovra::InvalidArgumentException when
    // the options ask for credentials without any, name only one of the certificate and the
    // key, or ask for the TLS stall without TLS; Tovra::Net::SSLException (or
    // NoCertificateException) with the reason when the certificate or the key cannot be used;
    // Tovra::NotImplementedException for wss on Windows.
    explicit Relay(const RelayOptions& options);
    // Stops serving and closes every tunnel.
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    Tovra::Net::SocketAddress address() const;
    std::uint16_t port() const;
    RelayStats stats() const;
    // Stops accepting and closes every tunnel; a second call does nothing.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> _pImpl;
};

} // namespace PorthaulTool

// Makes a TCP port of the remote device reachable on a local TCP port: for every connection
// accepted locally it opens a WebSocket to the server's tunnel endpoint (asking, in the opening
// request, to be connected to the remote port) and hands the pair to its socket dispatcher with
// a pair of forwarders.
//
// The opening request: "POST" to the URI's path and query ("/" when empty), headers in this
// order: "Sec-WebSocket-Protocol: com.ostrid.porthaul.client/1.0", "X-Porthaul-RemotePort", the
// factory's credentials, the WebSocket upgrade, then the session's own. The answer must echo
// that subprotocol byte for byte, or the WebSocket is closed with status 1002 and the local
// connection closed without data.
//
// Threads: the handshakes run on the TCP server's pool threads, several at once. The time-outs
// are best given at construction, so that the first connection gets them; the setters change
// them for connections opened afterwards. The destructor stops accepting, aborts the handshakes
// still running (their connections are shut down; they finish on their own threads with state
// they share, never touching the destroyed forwarder) and stops the dispatcher, which closes
// every forwarded connection. It does not wait for a peer.
#pragma once

#include "Tovra/Logger.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/Porthaul/WebSocketFactory.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/TCPServer.h"
#include "Tovra/TCPServerParams.h"
#include "Tovra/URI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Tovra::Porthaul {

class LocalPortForwarder {
public:
    static constexpr Timespan::TimeDiff DEFAULT_LOCAL_TIMEOUT = 0;
    static constexpr Timespan::TimeDiff DEFAULT_REMOTE_TIMEOUT = 300 * Timespan::SECONDS;

    // Binds localAddress (address reuse on, backlog 64; a port in use throws the socket's
    // exception), starts the dispatcher and the TCP server. When it returns the port accepts.
    LocalPortForwarder(const Net::SocketAddress& localAddress, std::uint16_t remotePort, const URI& remoteURI,
                       Net::TCPServerParams::Ptr pParams, WebSocketFactory::Ptr pWebSocketFactory);
    // The same with the local and remote time-outs set before the first connection.
    LocalPortForwarder(const Net::SocketAddress& localAddress, std::uint16_t remotePort, const URI& remoteURI,
                       Net::TCPServerParams::Ptr pParams, WebSocketFactory::Ptr pWebSocketFactory,
                       const Timespan& localTimeout, const Timespan& remoteTimeout);
    ~LocalPortForwarder();
    LocalPortForwarder(const LocalPortForwarder&) = delete;
    LocalPortForwarder& operator=(const LocalPortForwarder&) = delete;

    // The port the listening socket got (the system's choice for port 0).
    std::uint16_t localPort() const { return _localAddress.port(); }
    const Net::SocketAddress& localAddress() const { return _localAddress; }

    // Idle time-out of each local socket (default 0: none).
    void setLocalTimeout(const Timespan& timeout);
    Timespan getLocalTimeout() const;
    // Idle time-out of each WebSocket, the keep-alive period (default 300 s).
    void setRemoteTimeout(const Timespan& timeout);
    Timespan getRemoteTimeout() const;

    // Told why a local connection could not be tunnelled (server unreachable, certificate
    // rejected, credentials refused, a proxy's refusal, a server without the tunnel protocol), so
    // that the user sees it and not only the log. Called on a pool thread, never after the
    // destructor has begun; it must be quick and must not throw. An empty function removes it.
    using FailureCallback = std::function<void(const std::string& reason)>;
    void setFailureCallback(FailureCallback callback);
    // Told each time a local connection's tunnel has opened and forwarding begins, so that a
    // failure shown before can give way. The same rules as for the failure callback.
    using OpenedCallback = std::function<void()>;
    void setOpenedCallback(OpenedCallback callback);

    // The dispatcher all connections share (for status and tests).
    const SocketDispatcher::Ptr& dispatcher() const;
    // Handshakes running now (for status and tests).
    int handshakesInFlight() const;

    // What the handshakes share with the forwarder; outlives it while one still runs.
    class Core;

private:
    Net::SocketAddress _localAddress;
    std::shared_ptr<Core> _pCore;
    Net::ServerSocket _serverSocket;
    std::unique_ptr<Net::TCPServer> _pTCPServer;
};

} // namespace Tovra::Porthaul

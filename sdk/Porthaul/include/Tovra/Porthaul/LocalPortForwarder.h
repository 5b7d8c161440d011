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
// Threads: forward runs on the TCP server's pool threads, several at once. The setters are for
// the owner, right after construction. The destructor stops accepting, waits for handshakes
// still running, then stops the dispatcher, which closes every forwarded connection.
#pragma once

#include "Tovra/Logger.h"
#include "Tovra/Porthaul/HandshakeGate.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/Porthaul/WebSocketFactory.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/SocketAddress.h"
#include "Tovra/TCPServer.h"
#include "Tovra/TCPServerParams.h"
#include "Tovra/URI.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Tovra::Porthaul {

class LocalPortForwarder {
public:
    static constexpr const char* PROTOCOL = "com.ostrid.porthaul.client/1.0";

    // Binds localAddress (address reuse on, backlog 64; a port in use throws the socket's
    // exception), starts the dispatcher and the TCP server. When it returns the port accepts.
    LocalPortForwarder(const Net::SocketAddress& localAddress, std::uint16_t remotePort, const URI& remoteURI,
                       Net::TCPServerParams::Ptr pParams, WebSocketFactory::Ptr pWebSocketFactory);
    ~LocalPortForwarder();
    LocalPortForwarder(const LocalPortForwarder&) = delete;
    LocalPortForwarder& operator=(const LocalPortForwarder&) = delete;

    // The port the listening socket got (the system's choice for port 0).
    std::uint16_t localPort() const { return _localAddress.port(); }
    const Net::SocketAddress& localAddress() const { return _localAddress; }

    // Idle time-out of each local socket (default 0: none).
    void setLocalTimeout(const Timespan& timeout) { _localTimeout = timeout; }
    Timespan getLocalTimeout() const { return _localTimeout; }
    // Idle time-out of each WebSocket, the keep-alive period (default 300 s).
    void setRemoteTimeout(const Timespan& timeout) { _remoteTimeout = timeout; }
    Timespan getRemoteTimeout() const { return _remoteTimeout; }

    // Opens one forwarding connection for an accepted local socket. Never throws: failures are
    // logged and close the local socket.
    void forward(Net::StreamSocket& socket);

    // The dispatcher all connections share (for status and tests).
    const SocketDispatcher::Ptr& dispatcher() const { return _pDispatcher; }

private:
    void openForwarding(Net::StreamSocket& socket);
    void rejectProtocol(Net::WebSocket& webSocket, Net::StreamSocket& socket);
    static void closeQuietly(Net::StreamSocket& socket);

    Net::SocketAddress _localAddress;
    std::uint16_t _remotePort;
    URI _remoteURI;
    Timespan _localTimeout;
    Timespan _remoteTimeout;
    WebSocketFactory::Ptr _pWebSocketFactory;
    Net::ServerSocket _serverSocket;
    std::unique_ptr<Net::TCPServer> _pTCPServer;
    SocketDispatcher::Ptr _pDispatcher;
    Logger& _logger;
    HandshakeGate _handshakes;
};

} // namespace Tovra::Porthaul

// The two handlers of one forwarded connection. StreamSocketToWebSocketForwarder, on the local
// socket, turns what the local client sends into binary frames of at most 2048 payload bytes;
// WebSocketToStreamSocketForwarder, on the WebSocket, writes the payload of binary frames to the
// local socket, notes pongs and keeps the WebSocket alive with a ping after each idle period.
// Whichever side ends or fails, the forwarder that notices takes both sockets out of the
// dispatcher, which releases both forwarders and so closes both connections.
//
// No handler ever waits for a peer: both sockets are non-blocking. What a peer cannot take now
// waits in a bounded buffer of the connection (the WebSocket's send queue, the local output
// buffer), and while it is full the other side of the connection is not read, so a peer that
// stops reading stalls its own connection only. A connection that makes no progress is ended by
// the WebSocket's idle time-out (a ping, then tear-down after a second silent period).
//
// Ends: the local client's end of input sends close 1000 and shuts the WebSocket's sending side,
// but the answer the server still sends is delivered until its close frame, its empty binary
// frame or its end of stream (or the idle time-out). The server's end is delivered to the local
// client after every byte before it, and is never answered with a close frame of ours; a close
// frame with a status code a peer may not send is answered with 1002. Close codes sent
// otherwise: 1000 when the local client closed, 1011 for every failure and the local idle
// time-out, 1002 for a frame the protocol forbids (masked, or a bad control frame). Pings from
// the server are not answered. At most one close frame goes out per connection.
//
// Threads: the handlers run on the dispatcher's workers; the two forwarders of one connection
// may run at once. They share the connection's state (TunnelConnection), whose parts carry their
// own locks; the WebSocket serialises its own sends and receives (see WebSocketImpl.h).
// cleanupDispatcher is never called with a lock held.
#pragma once

#include "Tovra/Logger.h"
#include "Tovra/Porthaul/OutputBuffer.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/Porthaul/TunnelProtocol.h"
#include "Tovra/WebSocket.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Tovra::Porthaul {

// What the two forwarders of one connection share.
class TunnelConnection {
public:
    using Ptr = std::shared_ptr<TunnelConnection>;

    // Bytes of frames queued for the server above which the local socket is not read.
    static constexpr std::size_t SEND_HIGH_WATER = 256 * 1024;
    // Bytes waiting for the local client above which the WebSocket is not read.
    static constexpr std::size_t LOCAL_HIGH_WATER = 256 * 1024;

    // Switches both sockets to non-blocking mode.
    TunnelConnection(const Net::StreamSocket& localSocket, const Net::WebSocket& webSocket);

    Net::StreamSocket localSocket;
    Net::WebSocket webSocket;
    OutputBuffer localOutput{LOCAL_HIGH_WATER};
    // The local client ended its input; our close frame is queued.
    std::atomic<bool> localEnded{false};
    // The server ended the tunnel (close frame, empty binary frame or end of stream).
    std::atomic<bool> serverEnded{false};
    // The WebSocket's sending side is shut once the queue has drained after our close frame.
    std::atomic<bool> closeQueued{false};
    std::atomic<bool> sendShut{false};

    // Queues a close frame with statusCode unless one went out already, or the server ended.
    // Returns whether it did.
    bool queueClose(std::uint16_t statusCode);
    // Writes what the WebSocket takes now; shuts its sending side once a queued close frame is
    // out. Returns the bytes still queued. The socket's exceptions pass through.
    std::size_t flushWebSocket();

private:
    std::atomic<bool> _closeClaimed{false};
};

class BasicSocketForwarder : public SocketDispatcher::SocketHandler {
public:
    // Largest payload of a frame, in either direction.
    static constexpr int FRAME_PAYLOAD_SIZE = Tunnel::FRAME_PAYLOAD_SIZE;
    // How much one read of the local socket may take at most: a read that finds more waiting
    // goes out as several frames at once. Large, because every call costs: on Windows each
    // socket call is far dearer than the copy, and over TLS one read fills several records.
    static constexpr int READ_SIZE = 64 * FRAME_PAYLOAD_SIZE;

    BasicSocketForwarder(SocketDispatcher::Ptr pDispatcher, TunnelConnection::Ptr pConnection);

protected:
    // Removes socket, then otherSocket, from the dispatcher, once; later calls do nothing.
    void cleanupDispatcher(const Net::StreamSocket& socket, const Net::StreamSocket& otherSocket);
    // Sends a close frame with statusCode (if none went out yet) as far as the connection takes
    // it now, then shuts the sending side down once it is out. Failures are logged at warning
    // level, never thrown.
    void shutdownWebSocket(std::uint16_t statusCode, Logger& logger);
    // Writes the local output buffer to the local socket; on failure tears the connection down
    // (close 1011) and returns false. Delivers the server's end once the buffer is empty.
    bool flushLocal(const Net::StreamSocket& socket, Logger& logger);
    // The server's end has been delivered: shut the local socket and end the connection.
    void finishServerEnd(const Net::StreamSocket& socket, Logger& logger);
    // The dispatcher, for telling it that the other socket's interest changed; may be empty.
    SocketDispatcher::Ptr dispatcher();

    TunnelConnection::Ptr _pConnection;

private:
    std::mutex _mutex;
    SocketDispatcher::Ptr _pDispatcher;
};

class StreamSocketToWebSocketForwarder : public BasicSocketForwarder {
public:
    StreamSocketToWebSocketForwarder(SocketDispatcher::Ptr pDispatcher, TunnelConnection::Ptr pConnection);

    bool readable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void writable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void exception(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void timeout(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    int interest() const override;

private:
    void fail(Net::StreamSocket& socket);
    void endOfInput(Net::StreamSocket& socket);

    Logger& _logger;
};

class WebSocketToStreamSocketForwarder : public BasicSocketForwarder {
public:
    WebSocketToStreamSocketForwarder(SocketDispatcher::Ptr pDispatcher, TunnelConnection::Ptr pConnection);

    bool readable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void writable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void exception(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void timeout(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    int interest() const override;

    // 1 from a ping until the next pong, else 0.
    int timeoutCount() const { return _timeoutCount.load(); }

private:
    // Handles the frames already received in full, while the local side can take their
    // payload. Returns false once the tunnel has ended.
    bool handleBufferedFrames(Net::StreamSocket& socket, bool& gotData);
    // Handles one frame that carries no data for the local socket; false when it ended the tunnel.
    bool handleControl(Net::StreamSocket& socket, int opcode, const char* payload, int length);
    void serverEnd(Net::StreamSocket& socket);
    void receiveFailed(Net::StreamSocket& socket, const Exception& exc);

    std::atomic<int> _timeoutCount{0};
    Logger& _logger;
};

} // namespace Tovra::Porthaul

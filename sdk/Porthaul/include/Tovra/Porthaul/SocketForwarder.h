// One forwarded connection and the two handlers that serve it. TunnelConnection owns it: both
// sockets, the WebSocket's send queue and the local output buffer, every flush, the half-close
// and close state and the reason the connection ended. What the local client sends goes out as
// binary frames of at most 2048 payload bytes; the payload of binary frames from the server goes
// to the local client; pongs are noted and a ping keeps the WebSocket alive after each idle
// period. The two handlers are adapters that tell the connection that their socket is readable,
// writable, failed or idle: StreamSocketToWebSocketForwarder on the local socket,
// WebSocketToStreamSocketForwarder on the WebSocket. Whichever side ends or fails, the
// connection takes both sockets out of the dispatcher, which releases both handlers and so
// closes both connections.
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
// Threads: the handlers run on the dispatcher's workers; the two handlers of one connection may
// run at once, so the connection's state is atomic and its buffers carry their own locks; the
// WebSocket serialises its own sends and receives (see WebSocketImpl.h). Sockets are taken out
// of the dispatcher without any lock held.
#pragma once

#include "Tovra/Logger.h"
#include "Tovra/Porthaul/OutputBuffer.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/Porthaul/TunnelProtocol.h"
#include "Tovra/WebSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Tovra::Porthaul {

class TunnelConnection {
public:
    using Ptr = std::shared_ptr<TunnelConnection>;

    // Bytes of frames queued for the server above which the local socket is not read.
    static constexpr std::size_t SEND_HIGH_WATER = 256 * 1024;
    // Bytes waiting for the local client above which the WebSocket is not read.
    static constexpr std::size_t LOCAL_HIGH_WATER = 256 * 1024;
    // Largest payload of a frame, in either direction.
    static constexpr int FRAME_PAYLOAD_SIZE = Tunnel::FRAME_PAYLOAD_SIZE;
    // How much one read of the local socket may take at most: a read that finds more waiting
    // goes out as several frames at once. Large, because every call costs: on Windows each
    // socket call is far dearer than the copy, and over TLS one read fills several records.
    static constexpr int READ_SIZE = 64 * FRAME_PAYLOAD_SIZE;

    // Switches both sockets to non-blocking mode. The connection takes its sockets out of
    // pDispatcher when it ends.
    TunnelConnection(SocketDispatcher::Ptr pDispatcher, const Net::StreamSocket& localSocket,
                     const Net::WebSocket& webSocket);
    // For a caller that registers the two sockets one by one, once both are in: a connection that
    // ended between the registrations takes the second one out again. Registered together with
    // addSockets, neither can end the connection before the other is in.
    void registered();

    // The local socket's events and interest.
    void localReadable();
    void localWritable();
    // An error condition or the idle time-out of the local socket (the reason): the connection
    // fails.
    void localFailed(const char* reason);
    Interest localInterest() const;

    // The WebSocket's events and interest.
    void remoteReadable();
    void remoteWritable();
    void remoteFailed();
    // The WebSocket was idle for its time-out: a ping the first time, the end the second.
    void remoteIdle();
    Interest remoteInterest() const;

    // 1 from a ping until the next pong, else 0.
    int timeoutCount() const { return _timeoutCount.load(); }
    // Why the connection ended; empty while it runs.
    std::string endReason() const;

private:
    enum class Side { Local, Remote };

    // Takes both sockets out of the dispatcher in one task, once; later calls do nothing. The
    // side that noticed the end names it in the log. Never called with a lock held.
    void end(Side noticedBy, const char* reason);
    // Queues a close frame with statusCode unless one went out already or the server ended,
    // and writes it as far as the connection takes it now. Failures are logged, never thrown.
    void sendClose(std::uint16_t statusCode, Logger& logger);
    // Writes what the WebSocket takes now; shuts its sending side once a queued close frame is
    // out. Returns the bytes still queued. The socket's exceptions pass through.
    std::size_t flushRemote();
    // Writes what the local client takes now; returns the bytes still pending. The socket's
    // exceptions pass through.
    std::size_t writeLocal();
    // Writes the local output buffer to the local client; on failure ends the connection
    // (close 1011) and returns false. Delivers the server's end once the buffer is empty.
    bool flushLocal(Side side, Logger& logger);
    // The server's end has been delivered: shut the local socket and end the connection.
    void finishServerEnd(Side side);
    // Handles the frames already received in full while the local side can take their payload.
    // Returns false once the tunnel has ended.
    bool handleBufferedFrames(bool& gotData);
    // Handles one frame that carries no data for the local socket; false when it ended the tunnel.
    bool handleControl(int opcode, const char* payload, int length);
    void serverEnd();
    void receiveFailed(const Exception& exc);
    void localEndOfInput();
    // Asks the dispatcher to look at the other socket's interest again.
    void interestChanged();

    Net::StreamSocket _localSocket;
    Net::WebSocket _webSocket;
    OutputBuffer _localOutput{LOCAL_HIGH_WATER};
    // The local client ended its input; our close frame is queued.
    std::atomic<bool> _localEnded{false};
    // The server ended the tunnel (close frame, empty binary frame or end of stream).
    std::atomic<bool> _serverEnded{false};
    // The WebSocket's sending side is shut once the queue has drained after our close frame.
    std::atomic<bool> _closeClaimed{false};
    std::atomic<bool> _closeQueued{false};
    std::atomic<bool> _sendShut{false};
    std::atomic<int> _timeoutCount{0};
    // Logged under the handlers' names: what happened on the local side, and on the WebSocket.
    Logger& _localLogger;
    Logger& _remoteLogger;

    const SocketDispatcher::Ptr _pDispatcher;
    mutable std::mutex _mutex;
    bool _ended = false;
    std::string _endReason;
};

// What both handlers of a connection have: the connection they report to.
class BasicSocketForwarder : public SocketDispatcher::SocketHandler {
public:
    static constexpr int FRAME_PAYLOAD_SIZE = TunnelConnection::FRAME_PAYLOAD_SIZE;
    static constexpr int READ_SIZE = TunnelConnection::READ_SIZE;

    explicit BasicSocketForwarder(TunnelConnection::Ptr pConnection) : _pConnection(std::move(pConnection)) {}

protected:
    const TunnelConnection::Ptr _pConnection;
};

// The handler of the local socket.
class StreamSocketToWebSocketForwarder : public BasicSocketForwarder {
public:
    using BasicSocketForwarder::BasicSocketForwarder;

    void readable(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->localReadable(); }
    void writable(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->localWritable(); }
    void exception(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->localFailed("local socket error"); }
    void timeout(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->localFailed("local idle time-out"); }
    Interest interest() const override { return _pConnection->localInterest(); }
};

// The handler of the WebSocket.
class WebSocketToStreamSocketForwarder : public BasicSocketForwarder {
public:
    using BasicSocketForwarder::BasicSocketForwarder;

    void readable(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->remoteReadable(); }
    void writable(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->remoteWritable(); }
    void exception(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->remoteFailed(); }
    void timeout(SocketDispatcher&, Net::StreamSocket&) override { _pConnection->remoteIdle(); }
    Interest interest() const override { return _pConnection->remoteInterest(); }

    int timeoutCount() const { return _pConnection->timeoutCount(); }
};

} // namespace Tovra::Porthaul

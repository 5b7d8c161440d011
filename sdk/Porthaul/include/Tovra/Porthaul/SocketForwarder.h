// The two handlers of one forwarded connection. StreamSocketToWebSocketForwarder, on the local
// socket, turns what the local client sends into binary frames of at most 2048 payload bytes;
// WebSocketToStreamSocketForwarder, on the WebSocket, writes the payload of binary frames to the
// local socket, notes pongs and keeps the WebSocket alive with a ping after each idle period.
// Whichever side ends or fails, the forwarder that notices takes both sockets out of the
// dispatcher, which releases both forwarders and so closes both connections.
//
// Close codes sent: 1000 when the local client closed, 1011 for every failure and for the local
// idle time-out. Pings from the server are not answered.
//
// Threads: the handlers run on the dispatcher's workers; the two forwarders of one connection
// may run at once. Each connection has its own pair of WebSocket locks, shared by its two
// forwarders only, so connections never wait for each other. The send lock is held for the
// whole of every batch of frames (data, ping, close), so frames never interleave; the I/O lock
// is held around every system call that sends or receives on the WebSocket, so a receive never
// overlaps a send. A send never waits for the peer with the I/O lock held: it takes what the
// system's buffer accepts, and waits for room with only the send lock held. (Waiting with the
// I/O lock held would deadlock a tunnel that carries bulk data both ways: the receive that
// would drain the server's side could not run, and the server in turn would stop reading.)
// cleanupDispatcher is never called with either lock held.
#pragma once

#include "Tovra/Logger.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/WebSocket.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Tovra::Porthaul {

class BasicSocketForwarder : public SocketDispatcher::SocketHandler {
public:
    // Largest payload of a frame, in either direction.
    static constexpr int FRAME_PAYLOAD_SIZE = 2048;
    // How much one read of the local socket may take at most: a read that finds more waiting
    // goes out as several frames in one write.
    static constexpr int READ_SIZE = 16 * FRAME_PAYLOAD_SIZE;

    // The locks of one connection's WebSocket (see above).
    struct WebSocketLocks {
        std::mutex send;
        std::mutex io;
    };
    using WebSocketMutex = std::shared_ptr<WebSocketLocks>;

    BasicSocketForwarder(SocketDispatcher::Ptr pDispatcher, WebSocketMutex webSocketMutex);

protected:
    // Removes socket, then otherSocket, from the dispatcher, once; later calls do nothing.
    void cleanupDispatcher(const Net::StreamSocket& socket, const Net::StreamSocket& otherSocket);
    // Sends a close frame with statusCode and an empty message, then shuts the sending side
    // down. Failures are logged at warning level, never thrown.
    void shutdownWebSocket(Net::WebSocket& webSocket, std::uint16_t statusCode, Logger& logger);
    // Sends length bytes as frames of at most FRAME_PAYLOAD_SIZE bytes with the first header
    // byte flags, under the locking rules above. Waits for room in the send buffer up to the
    // WebSocket's send time-out (TimeoutException); the socket's exceptions pass through.
    void sendFrames(Net::WebSocket& webSocket, const char* data, int length, int flags);

    std::mutex _mutex;
    SocketDispatcher::Ptr _pDispatcher;
    std::vector<char> _buffer;
    // The frames of the batch being sent.
    std::vector<char> _frames;
    WebSocketMutex _webSocketMutex;
};

class StreamSocketToWebSocketForwarder : public BasicSocketForwarder {
public:
    StreamSocketToWebSocketForwarder(SocketDispatcher::Ptr pDispatcher, std::shared_ptr<Net::WebSocket> pWebSocket,
                                     WebSocketMutex webSocketMutex);

    bool readable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void exception(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void timeout(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;

private:
    void fail(Net::StreamSocket& socket);

    std::shared_ptr<Net::WebSocket> _pWebSocket;
    Logger& _logger;
};

class WebSocketToStreamSocketForwarder : public BasicSocketForwarder {
public:
    WebSocketToStreamSocketForwarder(SocketDispatcher::Ptr pDispatcher, const Net::StreamSocket& localSocket,
                                     WebSocketMutex webSocketMutex);

    bool readable(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void exception(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;
    void timeout(SocketDispatcher& dispatcher, Net::StreamSocket& socket) override;

    // 1 from a ping until the next pong, else 0.
    int timeoutCount() const { return _timeoutCount.load(); }

private:
    // Sends the first length bytes of the buffer to the local socket; on failure tears the
    // connection down (close 1011) and returns false.
    bool sendLocal(Net::StreamSocket& socket, int length);
    // Handles a frame that carries no data for the local socket; returns the handler's result.
    bool handleControl(Net::StreamSocket& socket, int opcode, int length);

    Net::StreamSocket _localSocket;
    std::atomic<int> _timeoutCount{0};
    Logger& _logger;
};

} // namespace Tovra::Porthaul

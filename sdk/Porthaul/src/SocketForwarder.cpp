#include "Tovra/Porthaul/SocketForwarder.h"

#include "Tovra/Exception.h"
#include "Tovra/NetException.h"

#include <memory>

namespace Tovra::Porthaul {

using Net::Socket;
using Net::StreamSocket;
using Net::WebSocket;

namespace {

// How many reads one readable call makes at most; the dispatcher calls again while data keeps
// coming, within its turn budget.
constexpr int READS_PER_CALL = 4;

// One read at a time per worker: the connections themselves keep no read buffer, so an idle
// tunnel costs only its sockets and the WebSocket's read-ahead.
char* scratch()
{
    // Allocated by the threads that forward only, on their first use.
    thread_local std::unique_ptr<char[]> buffer(new char[BasicSocketForwarder::READ_SIZE]);
    return buffer.get();
}

} // namespace

TunnelConnection::TunnelConnection(const StreamSocket& local, const WebSocket& ws) : localSocket(local), webSocket(ws)
{
    localSocket.setBlocking(false);
    webSocket.setBlocking(false);
    webSocket.setMaxPayloadSize(BasicSocketForwarder::FRAME_PAYLOAD_SIZE);
}

bool TunnelConnection::queueClose(std::uint16_t statusCode)
{
    if (serverEnded || _closeClaimed.exchange(true)) return false;
    const char payload[2] = {static_cast<char>(statusCode >> 8), static_cast<char>(statusCode & 0xff)};
    webSocket.queueFrames(payload, 2, BasicSocketForwarder::FRAME_PAYLOAD_SIZE, WebSocket::FRAME_CLOSE);
    closeQueued = true;
    return true;
}

std::size_t TunnelConnection::flushWebSocket()
{
    const std::size_t left = webSocket.flushQueue();
    if (left == 0 && closeQueued && !sendShut.exchange(true)) {
        try {
            webSocket.shutdownSend();
        } catch (Exception&) {
            // The server is gone already; nothing more was to be sent anyway.
        }
    }
    return left;
}

BasicSocketForwarder::BasicSocketForwarder(SocketDispatcher::Ptr pDispatcher, TunnelConnection::Ptr pConnection)
    : _pConnection(std::move(pConnection)), _pDispatcher(std::move(pDispatcher))
{
}

void BasicSocketForwarder::cleanupDispatcher(const StreamSocket& socket, const StreamSocket& otherSocket)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_pDispatcher) return;
    _pDispatcher->removeSocket(socket);
    _pDispatcher->removeSocket(otherSocket);
    _pDispatcher.reset();
}

SocketDispatcher::Ptr BasicSocketForwarder::dispatcher()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pDispatcher;
}

void BasicSocketForwarder::shutdownWebSocket(std::uint16_t statusCode, Logger& logger)
{
    try {
        if (_pConnection->queueClose(statusCode)) _pConnection->flushWebSocket();
    } catch (Exception& exc) {
        logger.warning("Error shutting down WebSocket: ", exc.displayText());
    }
}

bool BasicSocketForwarder::flushLocal(const StreamSocket& socket, Logger& logger)
{
    TunnelConnection& connection = *_pConnection;
    std::size_t pending = 0;
    try {
        pending = connection.localOutput.flushTo(connection.localSocket);
    } catch (Exception& exc) {
        logger.error("Exception while sending data: ", exc.displayText());
        const bool onLocal = socket == connection.localSocket;
        cleanupDispatcher(socket, onLocal ? StreamSocket(connection.webSocket) : connection.localSocket);
        shutdownWebSocket(WebSocket::WS_UNEXPECTED_CONDITION, logger);
        return false;
    }
    if (pending == 0 && connection.serverEnded) {
        finishServerEnd(socket, logger);
        return false;
    }
    return true;
}

void BasicSocketForwarder::finishServerEnd(const StreamSocket& socket, Logger&)
{
    TunnelConnection& connection = *_pConnection;
    const bool onLocal = socket == connection.localSocket;
    cleanupDispatcher(socket, onLocal ? StreamSocket(connection.webSocket) : connection.localSocket);
    try {
        connection.localSocket.shutdown();
    } catch (Exception&) {
        // The local client has gone already (a reset peer is no longer connected).
    }
}

StreamSocketToWebSocketForwarder::StreamSocketToWebSocketForwarder(SocketDispatcher::Ptr pDispatcher,
                                                                   TunnelConnection::Ptr pConnection)
    : BasicSocketForwarder(std::move(pDispatcher), std::move(pConnection)),
      _logger(Logger::get("Porthaul.StreamSocketToWebSocketForwarder"))
{
}

int StreamSocketToWebSocketForwarder::interest() const
{
    const TunnelConnection& connection = *_pConnection;
    int mode = 0;
    if (!connection.localEnded && !connection.serverEnded &&
        connection.webSocket.queuedBytes() < TunnelConnection::SEND_HIGH_WATER)
        mode |= Socket::SELECT_READ;
    if (connection.localOutput.pending() > 0) mode |= Socket::SELECT_WRITE;
    return mode;
}

bool StreamSocketToWebSocketForwarder::readable(SocketDispatcher& dispatcher, StreamSocket& socket)
{
    TunnelConnection& connection = *_pConnection;
    bool forwarded = false;
    for (int reads = 0; reads < READS_PER_CALL; ++reads) {
        if (connection.localEnded || connection.serverEnded ||
            connection.webSocket.queuedBytes() >= TunnelConnection::SEND_HIGH_WATER)
            break;
        char* buffer = scratch();
        int n = 0;
        try {
            n = socket.receiveBytes(buffer, READ_SIZE);
        } catch (Net::ConnectionResetException& exc) {
            _logger.debug("Exception while receiving data from local socket: ", exc.displayText());
            fail(socket);
            return false;
        } catch (Exception& exc) {
            _logger.error("Exception while receiving data from local socket: ", exc.displayText());
            fail(socket);
            return false;
        }
        if (n < 0) break;
        if (n == 0) {
            endOfInput(socket);
            dispatcher.interestChanged();
            return false;
        }
        connection.webSocket.queueFrames(buffer, n, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_BINARY);
        forwarded = true;
    }
    if (!forwarded) return false;
    try {
        // What the server cannot take now waits in the queue; the WebSocket then asks to write.
        if (connection.flushWebSocket() > 0) dispatcher.interestChanged();
    } catch (Exception& exc) {
        _logger.error("Exception while sending data: ", exc.displayText());
        cleanupDispatcher(socket, connection.webSocket);
        return false;
    }
    return true;
}

void StreamSocketToWebSocketForwarder::endOfInput(StreamSocket&)
{
    // Only the client's sending side has ended: the answer it waits for is still delivered
    // until the server ends the tunnel.
    _logger.debug("Closing connection");
    _pConnection->localEnded = true;
    shutdownWebSocket(WebSocket::WS_NORMAL_CLOSE, _logger);
}

void StreamSocketToWebSocketForwarder::writable(SocketDispatcher& dispatcher, StreamSocket& socket)
{
    if (flushLocal(socket, _logger)) dispatcher.interestChanged();
}

void StreamSocketToWebSocketForwarder::exception(SocketDispatcher&, StreamSocket& socket)
{
    fail(socket);
}

void StreamSocketToWebSocketForwarder::timeout(SocketDispatcher&, StreamSocket& socket)
{
    fail(socket);
}

void StreamSocketToWebSocketForwarder::fail(StreamSocket& socket)
{
    shutdownWebSocket(WebSocket::WS_UNEXPECTED_CONDITION, _logger);
    cleanupDispatcher(socket, _pConnection->webSocket);
}

WebSocketToStreamSocketForwarder::WebSocketToStreamSocketForwarder(SocketDispatcher::Ptr pDispatcher,
                                                                   TunnelConnection::Ptr pConnection)
    : BasicSocketForwarder(std::move(pDispatcher), std::move(pConnection)),
      _logger(Logger::get("Porthaul.WebSocketToStreamSocketForwarder"))
{
}

int WebSocketToStreamSocketForwarder::interest() const
{
    const TunnelConnection& connection = *_pConnection;
    int mode = 0;
    if (connection.webSocket.queuedBytes() > 0) mode |= Socket::SELECT_WRITE;
    if (connection.serverEnded || connection.localOutput.full()) return mode;
    // Frames that arrived whole are handled without waiting for the socket; poll would never
    // report them.
    if (connection.webSocket.frameBuffered() || connection.webSocket.inputBuffered()) return SocketDispatcher::WORK_PENDING;
    return mode | Socket::SELECT_READ;
}

bool WebSocketToStreamSocketForwarder::readable(SocketDispatcher&, StreamSocket& socket)
{
    TunnelConnection& connection = *_pConnection;
    bool gotData = false;
    try {
        for (int reads = 0; reads < READS_PER_CALL; ++reads) {
            if (!handleBufferedFrames(socket, gotData)) return false;
            if (connection.localOutput.full()) break;
            const int n = connection.webSocket.receiveAvailable();
            if (n < 0) break;
            if (n == 0) {
                serverEnd(socket);
                return false;
            }
        }
        if (!handleBufferedFrames(socket, gotData)) return false;
    } catch (Exception& exc) {
        receiveFailed(socket, exc);
        return false;
    }
    if (!flushLocal(socket, _logger)) return false;
    return gotData;
}

bool WebSocketToStreamSocketForwarder::handleBufferedFrames(StreamSocket& socket, bool& gotData)
{
    TunnelConnection& connection = *_pConnection;
    if (connection.serverEnded) return false;
    char* buffer = scratch();
    while (!connection.localOutput.full()) {
        int flags = 0;
        const int n = connection.webSocket.receiveBufferedFrame(buffer, FRAME_PAYLOAD_SIZE, flags);
        if (n < 0) return true;
        const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
        if (opcode == WebSocket::FRAME_OP_BINARY && n > 0) {
            connection.localOutput.append(buffer, std::size_t(n));
            gotData = true;
        } else if (!handleControl(socket, opcode, buffer, n)) {
            return false;
        }
    }
    return true;
}

bool WebSocketToStreamSocketForwarder::handleControl(StreamSocket& socket, int opcode, const char* payload, int length)
{
    switch (opcode) {
    case WebSocket::FRAME_OP_PONG:
        _logger.debug("PONG received");
        _timeoutCount = 0;
        return true;
    case WebSocket::FRAME_OP_BINARY:
        // Only an empty binary frame gets here: the server's end of the tunnel.
        serverEnd(socket);
        return false;
    case WebSocket::FRAME_OP_CLOSE:
        if (length > 0 && !WebSocket::isValidCloseCode(WebSocket::closeCode(payload, length))) {
            _logger.error("Invalid close frame received");
            shutdownWebSocket(WebSocket::WS_PROTOCOL_ERROR, _logger);
        }
        serverEnd(socket);
        return false;
    default:
        // Continuation, text and ping frames, empty or not; pings from the server are
        // deliberately not answered.
        _logger.debug("Ignoring unsupported frame type");
        return true;
    }
}

void WebSocketToStreamSocketForwarder::serverEnd(StreamSocket& socket)
{
    _logger.debug("Shutting down WebSocket");
    TunnelConnection& connection = *_pConnection;
    connection.serverEnded = true;
    // Everything the server sent before its end reaches the local client first.
    if (flushLocal(socket, _logger)) {
        if (auto pDispatcher = dispatcher()) pDispatcher->interestChanged();
    }
}

void WebSocketToStreamSocketForwarder::receiveFailed(StreamSocket& socket, const Exception& exc)
{
    const auto* pWebSocketException = dynamic_cast<const Net::WebSocketException*>(&exc);
    if (dynamic_cast<const Net::ConnectionResetException*>(&exc))
        _logger.debug("Exception while receiving data from remote socket: ", exc.displayText());
    else
        _logger.error("Exception while receiving data from remote socket: ", exc.displayText());
    if (pWebSocketException && (exc.code() == WebSocket::WS_ERR_MASKED_FRAME || exc.code() == WebSocket::WS_ERR_BAD_CONTROL_FRAME))
        shutdownWebSocket(WebSocket::WS_PROTOCOL_ERROR, _logger);
    // What arrived before the failure still goes to the local client, as far as it takes it now.
    try {
        _pConnection->localOutput.flushTo(_pConnection->localSocket);
    } catch (Exception&) {
        // The local client is gone as well.
    }
    cleanupDispatcher(socket, _pConnection->localSocket);
}

void WebSocketToStreamSocketForwarder::writable(SocketDispatcher& dispatcher, StreamSocket& socket)
{
    try {
        if (_pConnection->flushWebSocket() < TunnelConnection::SEND_HIGH_WATER) dispatcher.interestChanged();
    } catch (Exception& exc) {
        _logger.error("Exception while sending data: ", exc.displayText());
        cleanupDispatcher(socket, _pConnection->localSocket);
    }
}

void WebSocketToStreamSocketForwarder::exception(SocketDispatcher&, StreamSocket& socket)
{
    cleanupDispatcher(socket, _pConnection->localSocket);
}

void WebSocketToStreamSocketForwarder::timeout(SocketDispatcher&, StreamSocket& socket)
{
    const int count = _timeoutCount.load();
    _logger.debug("Timeout reading from WebSocket (timeoutCount = ", count, ")");
    const TunnelConnection& connection = *_pConnection;
    // After either side's end the connection only finishes what is under way; a silent period
    // then means it never will.
    if (count != 0 || connection.localEnded || connection.serverEnded) {
        _logger.debug("Cleaning up dispatcher");
        cleanupDispatcher(socket, _pConnection->localSocket);
        return;
    }
    _timeoutCount = 1;
    _logger.debug("Sending PING");
    try {
        _pConnection->webSocket.queueFrames(nullptr, 0, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_PING);
        _pConnection->flushWebSocket();
    } catch (Exception& exc) {
        _logger.error("Error sending PING: ", exc.displayText());
        cleanupDispatcher(socket, _pConnection->localSocket);
    }
}

} // namespace Tovra::Porthaul

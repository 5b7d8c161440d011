#include "Tovra/Porthaul/SocketForwarder.h"

#include "Tovra/Exception.h"
#include "Tovra/NetException.h"
#include "Tovra/Porthaul/TunnelInterest.h"
#include "Tovra/ThreadLocal.h"

#include <memory>

namespace Tovra::Porthaul {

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
    struct Buffer {
        std::unique_ptr<char[]> bytes{new char[TunnelConnection::READ_SIZE]};
    };
    static ThreadLocal<Buffer> tBuffer;
    return tBuffer->bytes.get();
}

} // namespace

TunnelConnection::TunnelConnection(SocketDispatcher::Ptr pDispatcher, const StreamSocket& localSocket,
                                   const WebSocket& webSocket)
    : _localSocket(localSocket), _webSocket(webSocket),
      _localLogger(Logger::get("Porthaul.StreamSocketToWebSocketForwarder")),
      _remoteLogger(Logger::get("Porthaul.WebSocketToStreamSocketForwarder")), _pDispatcher(std::move(pDispatcher))
{
    _localSocket.setBlocking(false);
    _webSocket.setBlocking(false);
    _webSocket.setMaxPayloadSize(FRAME_PAYLOAD_SIZE);
}

std::string TunnelConnection::endReason() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _endReason;
}

// ---------------------------------------------------------------- ending and flushing

void TunnelConnection::end(Side noticedBy, const char* reason)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_ended) return;
        _ended = true;
        _endReason = reason;
    }
    (noticedBy == Side::Local ? _localLogger : _remoteLogger).debug("Connection ended: ", reason);
    _pDispatcher->removeSockets({_localSocket, _webSocket});
}

void TunnelConnection::registered()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_ended) return;
    }
    _pDispatcher->removeSockets({_localSocket, _webSocket});
}

void TunnelConnection::interestChanged()
{
    _pDispatcher->interestChanged();
}

void TunnelConnection::sendClose(std::uint16_t statusCode, Logger& logger)
{
    try {
        if (_serverEnded || _closeClaimed.exchange(true)) return;
        const char payload[2] = {static_cast<char>(statusCode >> 8), static_cast<char>(statusCode & 0xff)};
        _webSocket.queueFrames(payload, 2, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_CLOSE);
        _closeQueued = true;
        flushRemote();
    } catch (Exception& exc) {
        logger.warning("Error shutting down WebSocket: ", exc.displayText());
    }
}

std::size_t TunnelConnection::flushRemote()
{
    const std::size_t left = _webSocket.flushQueue();
    if (left == 0 && _closeQueued && !_sendShut.exchange(true)) {
        try {
            _webSocket.shutdownSend();
        } catch (Exception&) {
            // The server is gone already; nothing more was to be sent anyway.
        }
    }
    return left;
}

std::size_t TunnelConnection::writeLocal()
{
    return _localOutput.flushTo(_localSocket);
}

bool TunnelConnection::flushLocal(Side side, Logger& logger)
{
    std::size_t pending = 0;
    try {
        pending = writeLocal();
    } catch (Exception& exc) {
        logger.error("Exception while sending data: ", exc.displayText());
        end(side, "sending to the local client failed");
        sendClose(WebSocket::WS_UNEXPECTED_CONDITION, logger);
        return false;
    }
    if (pending == 0 && _serverEnded) {
        finishServerEnd(side);
        return false;
    }
    return true;
}

void TunnelConnection::finishServerEnd(Side side)
{
    end(side, "the server ended the tunnel");
    try {
        _localSocket.shutdown();
    } catch (Exception&) {
        // The local client has gone already (a reset peer is no longer connected).
    }
}

// ---------------------------------------------------------------- the local socket

Interest TunnelConnection::localInterest() const
{
    return streamInterest(_localOutput,
                          !_localEnded && !_serverEnded && _webSocket.queuedBytes() < SEND_HIGH_WATER);
}

void TunnelConnection::localReadable()
{
    bool forwarded = false;
    for (int reads = 0; reads < READS_PER_CALL; ++reads) {
        if (_localEnded || _serverEnded || _webSocket.queuedBytes() >= SEND_HIGH_WATER) break;
        char* buffer = scratch();
        int n = 0;
        try {
            n = _localSocket.receiveBytes(buffer, READ_SIZE);
        } catch (Net::ConnectionResetException& exc) {
            _localLogger.debug("Exception while receiving data from local socket: ", exc.displayText());
            localFailed("the local client reset the connection");
            return;
        } catch (Exception& exc) {
            _localLogger.error("Exception while receiving data from local socket: ", exc.displayText());
            localFailed("receiving from the local client failed");
            return;
        }
        if (n < 0) break;
        if (n == 0) {
            localEndOfInput();
            interestChanged();
            return;
        }
        _webSocket.queueFrames(buffer, n, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_BINARY);
        forwarded = true;
    }
    if (!forwarded) return;
    try {
        // What the server cannot take now waits in the queue; the WebSocket then asks to write.
        if (flushRemote() > 0) interestChanged();
    } catch (Exception& exc) {
        _localLogger.error("Exception while sending data: ", exc.displayText());
        end(Side::Local, "sending to the server failed");
    }
}

void TunnelConnection::localEndOfInput()
{
    // Only the client's sending side has ended: the answer it waits for is still delivered
    // until the server ends the tunnel.
    _localLogger.debug("Closing connection");
    _localEnded = true;
    sendClose(WebSocket::WS_NORMAL_CLOSE, _localLogger);
}

void TunnelConnection::localWritable()
{
    if (flushLocal(Side::Local, _localLogger)) interestChanged();
}

void TunnelConnection::localFailed(const char* reason)
{
    sendClose(WebSocket::WS_UNEXPECTED_CONDITION, _localLogger);
    end(Side::Local, reason);
}

// ---------------------------------------------------------------- the WebSocket

Interest TunnelConnection::remoteInterest() const
{
    return webSocketInterest(_webSocket, !_serverEnded && !_localOutput.full());
}

void TunnelConnection::remoteReadable()
{
    bool gotData = false;
    try {
        for (int reads = 0; reads < READS_PER_CALL; ++reads) {
            if (!handleBufferedFrames(gotData)) return;
            if (_localOutput.full()) break;
            const int n = _webSocket.receiveAvailable();
            if (n < 0) break;
            if (n == 0) {
                serverEnd();
                return;
            }
        }
        if (!handleBufferedFrames(gotData)) return;
    } catch (Exception& exc) {
        receiveFailed(exc);
        return;
    }
    flushLocal(Side::Remote, _remoteLogger);
}

bool TunnelConnection::handleBufferedFrames(bool& gotData)
{
    if (_serverEnded) return false;
    // The payloads of consecutive data frames are gathered in the read buffer and go to the
    // output buffer together: one lock per batch instead of one per 2 KiB frame. A control frame
    // is handled after the data before it has gone on.
    char* buffer = scratch();
    std::size_t gathered = 0;
    auto deliver = [&] {
        if (gathered == 0) return;
        _localOutput.append(buffer, gathered);
        gathered = 0;
        gotData = true;
    };
    while (_localOutput.pending() + gathered < _localOutput.highWater()) {
        if (READ_SIZE - gathered < std::size_t(FRAME_PAYLOAD_SIZE)) deliver();
        int flags = 0;
        char* frame = buffer + gathered;
        const int n = _webSocket.receiveBufferedFrame(frame, FRAME_PAYLOAD_SIZE, flags);
        if (n < 0) break;
        const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
        if (opcode == WebSocket::FRAME_OP_BINARY && n > 0) {
            gathered += std::size_t(n);
            continue;
        }
        deliver();
        if (!handleControl(opcode, frame, n)) return false;
    }
    deliver();
    return true;
}

bool TunnelConnection::handleControl(int opcode, const char* payload, int length)
{
    switch (opcode) {
    case WebSocket::FRAME_OP_PONG:
        _remoteLogger.debug("PONG received");
        _timeoutCount = 0;
        return true;
    case WebSocket::FRAME_OP_BINARY:
        // Only an empty binary frame gets here: the server's end of the tunnel.
        serverEnd();
        return false;
    case WebSocket::FRAME_OP_CLOSE:
        if (length > 0 && !WebSocket::isValidCloseCode(WebSocket::closeCode(payload, length))) {
            _remoteLogger.error("Invalid close frame received");
            sendClose(WebSocket::WS_PROTOCOL_ERROR, _remoteLogger);
        }
        serverEnd();
        return false;
    default:
        // Continuation, text and ping frames, empty or not; pings from the server are
        // deliberately not answered.
        _remoteLogger.debug("Ignoring unsupported frame type");
        return true;
    }
}

void TunnelConnection::serverEnd()
{
    _remoteLogger.debug("Shutting down WebSocket");
    _serverEnded = true;
    // Everything the server sent before its end reaches the local client first.
    if (flushLocal(Side::Remote, _remoteLogger)) interestChanged();
}

void TunnelConnection::receiveFailed(const Exception& exc)
{
    const auto* pWebSocketException = dynamic_cast<const Net::WebSocketException*>(&exc);
    if (dynamic_cast<const Net::ConnectionResetException*>(&exc))
        _remoteLogger.debug("Exception while receiving data from remote socket: ", exc.displayText());
    else
        _remoteLogger.error("Exception while receiving data from remote socket: ", exc.displayText());
    if (pWebSocketException && (exc.code() == WebSocket::WS_ERR_MASKED_FRAME || exc.code() == WebSocket::WS_ERR_BAD_CONTROL_FRAME))
        sendClose(WebSocket::WS_PROTOCOL_ERROR, _remoteLogger);
    // What arrived before the failure still goes to the local client, as far as it takes it now.
    try {
        writeLocal();
    } catch (Exception&) {
        // The local client is gone as well.
    }
    end(Side::Remote, "receiving from the server failed");
}

void TunnelConnection::remoteWritable()
{
    try {
        if (flushRemote() < SEND_HIGH_WATER) interestChanged();
    } catch (Exception& exc) {
        _remoteLogger.error("Exception while sending data: ", exc.displayText());
        end(Side::Remote, "sending to the server failed");
    }
}

void TunnelConnection::remoteFailed()
{
    end(Side::Remote, "WebSocket error");
}

void TunnelConnection::remoteIdle()
{
    const int count = _timeoutCount.load();
    _remoteLogger.debug("Timeout reading from WebSocket (timeoutCount = ", count, ")");
    // After either side's end the connection only finishes what is under way; a silent period
    // then means it never will.
    if (count != 0 || _localEnded || _serverEnded) {
        _remoteLogger.debug("Cleaning up dispatcher");
        end(Side::Remote, count != 0 ? "no pong within the idle time-out" : "idle while ending");
        return;
    }
    _timeoutCount = 1;
    _remoteLogger.debug("Sending PING");
    try {
        _webSocket.queueFrames(nullptr, 0, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_PING);
        flushRemote();
    } catch (Exception& exc) {
        _remoteLogger.error("Error sending PING: ", exc.displayText());
        end(Side::Remote, "sending a ping failed");
    }
}

} // namespace Tovra::Porthaul

#include "Tovra/Porthaul/SocketForwarder.h"

#include "Tovra/Exception.h"
#include "Tovra/NetException.h"
#include "Tovra/WebSocketImpl.h"

namespace Tovra::Porthaul {

using Net::StreamSocket;
using Net::WebSocket;

BasicSocketForwarder::BasicSocketForwarder(SocketDispatcher::Ptr pDispatcher, WebSocketMutex webSocketMutex)
    : _pDispatcher(std::move(pDispatcher)), _buffer(READ_SIZE), _webSocketMutex(std::move(webSocketMutex))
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

void BasicSocketForwarder::shutdownWebSocket(WebSocket& webSocket, std::uint16_t statusCode, Logger& logger)
{
    try {
        const char payload[2] = {static_cast<char>(statusCode >> 8), static_cast<char>(statusCode & 0xff)};
        sendFrames(webSocket, payload, 2, WebSocket::FRAME_CLOSE);
        std::lock_guard<std::mutex> io(_webSocketMutex->io);
        webSocket.shutdownSend();
    } catch (Exception& exc) {
        logger.warning("Error shutting down WebSocket: ", exc.displayText());
    }
}

void BasicSocketForwarder::sendFrames(WebSocket& webSocket, const char* data, int length, int flags)
{
    std::lock_guard<std::mutex> send(_webSocketMutex->send);
    auto* pImpl = static_cast<Net::WebSocketImpl*>(webSocket.impl());
    pImpl->buildFrames(data, length, FRAME_PAYLOAD_SIZE, flags, _frames);
    std::size_t sent = 0;
    while (sent < _frames.size()) {
        int n = 0;
        {
            std::lock_guard<std::mutex> io(_webSocketMutex->io);
            n = pImpl->streamSocketImpl()->sendBytesNoWait(_frames.data() + sent, int(_frames.size() - sent));
        }
        sent += std::size_t(n);
        if (n > 0 || sent == _frames.size()) continue;
        // The buffer is full: wait for room without holding the socket, so that the receiving
        // side can go on draining the server meanwhile.
        const Timespan timeout = webSocket.getSendTimeout();
        if (!webSocket.poll(timeout.totalMicroseconds() > 0 ? timeout : Timespan(-1), Net::Socket::SELECT_WRITE))
            throw TimeoutException("Timed out sending to the WebSocket");
    }
}

StreamSocketToWebSocketForwarder::StreamSocketToWebSocketForwarder(SocketDispatcher::Ptr pDispatcher,
                                                                   std::shared_ptr<WebSocket> pWebSocket,
                                                                   WebSocketMutex webSocketMutex)
    : BasicSocketForwarder(std::move(pDispatcher), std::move(webSocketMutex)),
      _pWebSocket(std::move(pWebSocket)),
      _logger(Logger::get("Porthaul.StreamSocketToWebSocketForwarder"))
{
}

bool StreamSocketToWebSocketForwarder::readable(SocketDispatcher&, StreamSocket& socket)
{
    int n = 0;
    try {
        // One read takes whatever is waiting, up to READ_SIZE; it leaves as frames of at most
        // FRAME_PAYLOAD_SIZE bytes, all in one write.
        n = socket.receiveBytes(_buffer.data(), READ_SIZE);
    } catch (Net::ConnectionResetException& exc) {
        _logger.debug("Exception while receiving data from local socket: ", exc.displayText());
        fail(socket);
        return false;
    } catch (Exception& exc) {
        _logger.error("Exception while receiving data from local socket: ", exc.displayText());
        fail(socket);
        return false;
    }
    if (n <= 0) {
        _logger.debug("Closing connection");
        shutdownWebSocket(*_pWebSocket, WebSocket::WS_NORMAL_CLOSE, _logger);
        cleanupDispatcher(socket, *_pWebSocket);
        return false;
    }
    try {
        sendFrames(*_pWebSocket, _buffer.data(), n, WebSocket::FRAME_BINARY);
    } catch (Exception& exc) {
        _logger.error("Exception while sending data: ", exc.displayText());
        cleanupDispatcher(socket, *_pWebSocket);
        return false;
    }
    return true;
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
    shutdownWebSocket(*_pWebSocket, WebSocket::WS_UNEXPECTED_CONDITION, _logger);
    cleanupDispatcher(socket, *_pWebSocket);
}

WebSocketToStreamSocketForwarder::WebSocketToStreamSocketForwarder(SocketDispatcher::Ptr pDispatcher,
                                                                   const StreamSocket& localSocket,
                                                                   WebSocketMutex webSocketMutex)
    : BasicSocketForwarder(std::move(pDispatcher), std::move(webSocketMutex)),
      _localSocket(localSocket),
      _logger(Logger::get("Porthaul.WebSocketToStreamSocketForwarder"))
{
}

bool WebSocketToStreamSocketForwarder::readable(SocketDispatcher&, StreamSocket& socket)
{
    WebSocket webSocket(socket);
    int gathered = 0;
    int n = 0;
    int flags = 0;
    try {
        std::lock_guard<std::mutex> io(_webSocketMutex->io);
        // Binary frames that have already arrived in full go to the local socket in one send;
        // a frame still on its way is not waited for.
        do {
            n = webSocket.receiveFrame(_buffer.data() + gathered, FRAME_PAYLOAD_SIZE, flags);
            if ((flags & WebSocket::FRAME_OP_BITMASK) != WebSocket::FRAME_OP_BINARY || n <= 0) break;
            gathered += n;
        } while (gathered + FRAME_PAYLOAD_SIZE <= READ_SIZE && webSocket.frameBuffered());
    } catch (Net::ConnectionResetException& exc) {
        sendLocal(socket, gathered);
        _logger.debug("Exception while receiving data from remote socket: ", exc.displayText());
        cleanupDispatcher(socket, _localSocket);
        return false;
    } catch (Exception& exc) {
        sendLocal(socket, gathered);
        _logger.error("Exception while receiving data from remote socket: ", exc.displayText());
        cleanupDispatcher(socket, _localSocket);
        return false;
    }
    if (!sendLocal(socket, gathered)) return false;
    const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
    if (opcode == WebSocket::FRAME_OP_BINARY && n > 0) return true;
    return handleControl(socket, opcode, n) || gathered > 0;
}

bool WebSocketToStreamSocketForwarder::sendLocal(StreamSocket& socket, int length)
{
    if (length == 0) return true;
    try {
        _localSocket.sendBytes(_buffer.data(), length);
        return true;
    } catch (Exception& exc) {
        _logger.error("Exception while sending data: ", exc.displayText());
        cleanupDispatcher(socket, _localSocket);
        WebSocket webSocket(socket);
        shutdownWebSocket(webSocket, WebSocket::WS_UNEXPECTED_CONDITION, _logger);
        return false;
    }
}

bool WebSocketToStreamSocketForwarder::handleControl(StreamSocket& socket, int opcode, int length)
{
    if (opcode == WebSocket::FRAME_OP_PONG) {
        _logger.debug("PONG received");
        _timeoutCount = 0;
        return false;
    }
    if (length <= 0 || opcode == WebSocket::FRAME_OP_CLOSE) {
        _logger.debug("Shutting down WebSocket");
        cleanupDispatcher(socket, _localSocket);
        _localSocket.shutdown();
        return false;
    }
    // Continuation, text and ping frames; pings from the server are deliberately not answered.
    _logger.debug("Ignoring unsupported frame type");
    return false;
}

void WebSocketToStreamSocketForwarder::exception(SocketDispatcher&, StreamSocket& socket)
{
    cleanupDispatcher(socket, _localSocket);
}

void WebSocketToStreamSocketForwarder::timeout(SocketDispatcher&, StreamSocket& socket)
{
    const int count = _timeoutCount.load();
    _logger.debug("Timeout reading from WebSocket (timeoutCount = ", count, ")");
    if (count != 0) {
        _logger.debug("Cleaning up dispatcher");
        cleanupDispatcher(socket, _localSocket);
        return;
    }
    _timeoutCount = 1;
    _logger.debug("Sending PING");
    try {
        WebSocket webSocket(socket);
        sendFrames(webSocket, nullptr, 0, WebSocket::FRAME_PING);
    } catch (Exception& exc) {
        _logger.error("Error sending PING: ", exc.displayText());
        cleanupDispatcher(socket, _localSocket);
    }
}

} // namespace Tovra::Porthaul

#include "RelayTunnel.h"

#include "RelayWire.h"
#include "Tovra/NetException.h"

namespace PorthaulTool {

using Tovra::Net::StreamSocket;
using Tovra::Net::WebSocket;
using Tovra::Porthaul::SocketDispatcher;

namespace {

// Client frames are at most 2048 bytes; the margin lets a bigger but sane frame through
// instead of ending the tunnel over it.
constexpr int CLIENT_FRAME_LIMIT = 64 * 1024;

std::uint16_t closeStatusFor(const Tovra::Exception& exc)
{
    if (dynamic_cast<const Tovra::Net::WebSocketException*>(&exc)) {
        if (exc.code() == WebSocket::WS_ERR_UNMASKED_FRAME) return WebSocket::WS_PROTOCOL_ERROR;
        if (exc.code() == WebSocket::WS_ERR_PAYLOAD_TOO_BIG) return WebSocket::WS_PAYLOAD_TOO_BIG;
    }
    return WebSocket::WS_UNEXPECTED_CONDITION;
}

} // namespace

RelayTunnel::RelayTunnel(RelayContext::Ptr pContext, const WebSocket& webSocket, const StreamSocket& device)
    : _pContext(std::move(pContext)), _webSocket(webSocket), _device(device)
{
    _pContext->updateStats([](RelayStats& s) { ++s.active; });
}

RelayTunnel::~RelayTunnel()
{
    _pContext->updateStats([](RelayStats& s) { --s.active; });
}

void RelayTunnel::start()
{
    auto& dispatcher = *_pContext->pDispatcher;
    try {
        dispatcher.addSocket(_webSocket, new ClientToDeviceHandler(shared_from_this()), Tovra::Timespan());
        dispatcher.addSocket(_device, new DeviceToClientHandler(shared_from_this()), Tovra::Timespan());
    } catch (...) {
        tearDown();
        throw;
    }
    // A tunnel that ended between the two registrations left the second one behind.
    if (down()) release();
}

void RelayTunnel::tearDown()
{
    if (!_down.exchange(true)) release();
}

void RelayTunnel::release()
{
    auto& dispatcher = *_pContext->pDispatcher;
    for (StreamSocket* pSocket : {static_cast<StreamSocket*>(&_webSocket), &_device}) {
        try {
            dispatcher.removeSocket(*pSocket);
        } catch (const Tovra::Exception& exc) {
            _pContext->logger.warning("Tunnel tear-down: ", exc.displayText());
        }
    }
    // Shutting down rather than closing: a worker may still be inside a call on either socket,
    // and the handles are closed once the last handler lets go of them.
    try {
        _webSocket.shutdownSend();
    } catch (const Tovra::Exception&) {
        // The client has gone already.
    }
    try {
        _device.shutdown();
    } catch (const Tovra::Exception&) {
        // The device has gone already.
    }
}

void RelayTunnel::sendFrames(const char* data, int length)
{
    std::lock_guard<std::mutex> lock(_sendMutex);
    _webSocket.sendFrames(data, length, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_BINARY);
}

void RelayTunnel::sendFrame(const void* data, int length, int flags)
{
    std::lock_guard<std::mutex> lock(_sendMutex);
    _webSocket.sendFrame(data, length, flags);
}

void RelayTunnel::sendClose(std::uint16_t statusCode)
{
    if (down()) return;
    try {
        std::lock_guard<std::mutex> lock(_sendMutex);
        _webSocket.shutdown(statusCode);
    } catch (const Tovra::Exception& exc) {
        _pContext->logger.debug("Cannot send close frame: ", exc.displayText());
    }
}

namespace {

// How much payload of frames read ahead goes to the device in one write at most.
constexpr std::size_t GATHER_LIMIT = 32 * 1024;

} // namespace

ClientToDeviceHandler::ClientToDeviceHandler(RelayTunnel::Ptr pTunnel)
    : _pTunnel(std::move(pTunnel)), _buffer(CLIENT_FRAME_LIMIT)
{
}

bool ClientToDeviceHandler::readable(SocketDispatcher&, StreamSocket&)
{
    if (_pTunnel->down()) return false;
    try {
        // Frames already read ahead do not make the socket readable again: take them all now,
        // and hand the device their payload in one write rather than one per frame.
        bool more = true;
        do {
            more = handleFrame();
        } while (more && _pTunnel->webSocket().frameBuffered() && _gathered.size() < GATHER_LIMIT);
        flush();
        return more;
    } catch (const Tovra::Exception& exc) {
        try {
            flush();
        } catch (const Tovra::Exception&) {
            // The device is gone as well; the tunnel ends either way.
        }
        fail(exc);
    }
    return false;
}

bool ClientToDeviceHandler::handleFrame()
{
    int flags = 0;
    const int n = _pTunnel->webSocket().receiveFrame(_buffer.data(), int(_buffer.size()), flags);
    if (n == 0 && flags == 0) {
        flush();
        _pTunnel->tearDown();
        return false;
    }
    // Whatever is not data for the device comes after the data gathered before it.
    if ((flags & WebSocket::FRAME_OP_BITMASK) != WebSocket::FRAME_OP_BINARY) flush();
    switch (flags & WebSocket::FRAME_OP_BITMASK) {
    case WebSocket::FRAME_OP_BINARY:
        _gathered.append(_buffer.data(), std::size_t(n));
        return true;
    case WebSocket::FRAME_OP_PING:
        handlePing(n);
        return true;
    case WebSocket::FRAME_OP_CLOSE:
        handleClose(n);
        return false;
    case WebSocket::FRAME_OP_PONG:
        _pTunnel->context().updateStats([](RelayStats& s) { ++s.pongsReceived; });
        return true;
    default:
        // Text and continuation frames carry nothing for the device.
        return true;
    }
}

void ClientToDeviceHandler::flush()
{
    if (_gathered.empty()) return;
    Wire::sendAll(_pTunnel->device(), _gathered);
    _gathered.clear();
}

void ClientToDeviceHandler::handlePing(int length)
{
    const bool answer = _pTunnel->context().options.fault != RelayFault::NO_PONG;
    if (answer) _pTunnel->sendFrame(_buffer.data(), length, WebSocket::FRAME_PONG);
    _pTunnel->context().updateStats([answer](RelayStats& s) {
        ++s.pingsReceived;
        if (answer) ++s.pongsSent;
    });
}

void ClientToDeviceHandler::handleClose(int length)
{
    int code = -1;
    if (length >= 2) code = (static_cast<unsigned char>(_buffer[0]) << 8) | static_cast<unsigned char>(_buffer[1]);
    _pTunnel->context().updateStats([code](RelayStats& s) { s.closeCodes.push_back(code); });
    _pTunnel->sendClose(code < 0 ? std::uint16_t(WebSocket::WS_NORMAL_CLOSE) : std::uint16_t(code));
    _pTunnel->tearDown();
}

void ClientToDeviceHandler::fail(const Tovra::Exception& exc)
{
    _pTunnel->context().logger.information("Tunnel ends: ", exc.displayText());
    _pTunnel->sendClose(closeStatusFor(exc));
    _pTunnel->tearDown();
}

void ClientToDeviceHandler::exception(SocketDispatcher&, StreamSocket&)
{
    _pTunnel->tearDown();
}

void ClientToDeviceHandler::timeout(SocketDispatcher&, StreamSocket&)
{
    // Registered without an idle time-out: keep-alive is the client's business.
}

DeviceToClientHandler::DeviceToClientHandler(RelayTunnel::Ptr pTunnel)
    : _pTunnel(std::move(pTunnel)), _buffer(RelayTunnel::DEVICE_READ_SIZE)
{
}

bool DeviceToClientHandler::readable(SocketDispatcher&, StreamSocket&)
{
    if (_pTunnel->down()) return false;
    int n = 0;
    try {
        n = _pTunnel->device().receiveBytes(_buffer.data(), int(_buffer.size()));
    } catch (const Tovra::Exception& exc) {
        _pTunnel->context().logger.information("Device connection failed: ", exc.displayText());
        _pTunnel->sendClose(WebSocket::WS_UNEXPECTED_CONDITION);
        _pTunnel->tearDown();
        return false;
    }
    if (n <= 0) {
        _pTunnel->sendClose(WebSocket::WS_NORMAL_CLOSE);
        _pTunnel->tearDown();
        return false;
    }
    try {
        _pTunnel->sendFrames(_buffer.data(), n);
    } catch (const Tovra::Exception& exc) {
        _pTunnel->context().logger.information("Client connection failed: ", exc.displayText());
        _pTunnel->tearDown();
        return false;
    }
    return true;
}

void DeviceToClientHandler::exception(SocketDispatcher&, StreamSocket&)
{
    _pTunnel->sendClose(WebSocket::WS_UNEXPECTED_CONDITION);
    _pTunnel->tearDown();
}

void DeviceToClientHandler::timeout(SocketDispatcher&, StreamSocket&)
{
    // Registered without an idle time-out.
}

} // namespace PorthaulTool

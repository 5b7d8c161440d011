/*
 * Joins a client's WebSocket and a device's TCP connection on the relay's dispatcher, with two
 * handlers that share one RelayTunnel through shared pointers. Client binary payloads are appended
 * to the device output buffer and flushed to the device; device reads become binary frames in the
 * WebSocket's send queue and are flushed to the client. The atomic flags clientClosed,
 * deviceEnded, _closeQueued and _down decide what each handler's interest() asks for, so a handler
 * that changes one of them, or a buffer level, calls interestChanged() to make the dispatcher read
 * the interests again. close() queues at most one close frame, and tearDown() releases the sockets
 * at most once.
 */
#include "RelayTunnel.h"

#include "Tovra/NetException.h"
#include "Tovra/Porthaul/TunnelInterest.h"

namespace PorthaulTool {

using Tovra::Net::StreamSocket;
using Tovra::Net::WebSocket;
using Tovra::Porthaul::Interest;
using Tovra::Porthaul::SocketDispatcher;

namespace {

// How many reads one readable call makes at most; the dispatcher calls again while data keeps
// coming.
constexpr int READS_PER_CALL = 4;

// WebSocket errors for an unmasked frame or a bad control frame map to 1002, an oversized payload
// maps to WS_PAYLOAD_TOO_BIG, and every other exception, WebSocket or not, maps to
// WS_UNEXPECTED_CONDITION.
std::uint16_t closeStatusFor(const Tovra::Exception& exc)
{
    if (dynamic_cast<const Tovra::Net::WebSocketException*>(&exc)) {
        switch (exc.code()) {
        case WebSocket::WS_ERR_UNMASKED_FRAME:
        case WebSocket::WS_ERR_BAD_CONTROL_FRAME:
            return WebSocket::WS_PROTOCOL_ERROR;
        case WebSocket::WS_ERR_PAYLOAD_TOO_BIG:
            return WebSocket::WS_PAYLOAD_TOO_BIG;
        default:
            break;
        }
    }
    return WebSocket::WS_UNEXPECTED_CONDITION;
}

// One frame or one device read at a time per worker: tunnels keep no read buffer of their own.
char* scratch()
{
    // Sized for the largest accepted client frame (64 KiB), which also holds one 16 KiB device
    // read; each use finishes with the data before the same thread asks for the buffer again.
    thread_local char buffer[RelayTunnel::CLIENT_FRAME_LIMIT];
    return buffer;
}

} // namespace

RelayTunnel::RelayTunnel(RelayContext::Ptr pContext, const WebSocket& webSocket, const StreamSocket& device)
    : _pContext(std::move(pContext)), _webSocket(webSocket), _device(device)
{
    // The active count follows the tunnel object's lifetime, which ends only when the last handler
    // holding it is released.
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
        _webSocket.setBlocking(false);
        _device.setBlocking(false);
        // This cap keeps every received frame within the 64 KiB scratch buffer that
        // receiveBufferedFrame reads into.
        _webSocket.setMaxPayloadSize(CLIENT_FRAME_LIMIT);
        const Tovra::Timespan closingTimeout(CLOSING_TIMEOUT);
        // Together, so that no event of one can end the tunnel before the other is in: a
        // tear-down always finds both to take out.
        dispatcher.addSockets({{_webSocket, new ClientToDeviceHandler(shared_from_this()), closingTimeout},
                               {_device, new DeviceToClientHandler(shared_from_this()), closingTimeout}});
    } catch (...) {
        // Marks the tunnel down and takes out whatever was registered; release() logs a failure to
        // remove sockets that were never added instead of throwing it.
        tearDown();
        throw;
    }
}

void RelayTunnel::tearDown()
{
    // The exchange lets only the first caller release, even when both handlers tear down at once
    // on different workers.
    if (!_down.exchange(true)) release();
}

void RelayTunnel::release()
{
    auto& dispatcher = *_pContext->pDispatcher;
    try {
        dispatcher.removeSockets({_webSocket, _device});
    } catch (const Tovra::Exception& exc) {
        _pContext->logger.warning("Tunnel tear-down: ", exc.displayText());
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

void RelayTunnel::close(std::uint16_t statusCode)
{
    // Only one close frame is ever queued, so a later status is dropped: a 1002 sent for a bad
    // frame stays even if the device's end would ask for 1000 afterwards.
    if (down() || _closeQueued.exchange(true)) return;
    // The status goes big-endian: 1002 is 0x03EA, giving bytes 0x03 and 0xEA.
    const char payload[2] = {static_cast<char>(statusCode >> 8), static_cast<char>(statusCode & 0xff)};
    try {
        _webSocket.queueFrames(payload, 2, FRAME_PAYLOAD_SIZE, WebSocket::FRAME_CLOSE);
    } catch (const Tovra::Exception& exc) {
        _pContext->logger.debug("Cannot send close frame: ", exc.displayText());
        tearDown();
        return;
    }
    // If the close frame goes out whole, flushClient tears down at once; otherwise the client
    // handler's writable() finishes the flush, and closing() now stops both sides from reading.
    flushClient();
    interestChanged();
}

std::size_t RelayTunnel::flushClient()
{
    std::size_t left = 0;
    try {
        left = _webSocket.flushQueue();
    } catch (const Tovra::Exception& exc) {
        _pContext->logger.information("Client connection failed: ", exc.displayText());
        tearDown();
        return 0;
    }
    // Teardown waits until the queue is empty, so every frame queued before the close frame has
    // reached the client.
    if (left == 0 && _closeQueued) tearDown();
    return left;
}

bool RelayTunnel::flushDevice()
{
    std::size_t left = 0;
    try {
        left = _deviceOutput.flushTo(_device);
    } catch (const Tovra::Exception& exc) {
        _pContext->logger.information("Device connection failed: ", exc.displayText());
        // The close is queued and flushed once before the teardown shuts the sockets, so the 1011
        // reaches the client only if that single flush gets it out.
        close(WebSocket::WS_UNEXPECTED_CONDITION);
        tearDown();
        return false;
    }
    // After the client's close, the device learns that no more comes once it has everything.
    if (left == 0 && clientClosed && !_deviceInputEnded.exchange(true)) {
        try {
            _device.shutdownSend();
        } catch (const Tovra::Exception&) {
            // The device has gone already; its end follows.
        }
    }
    return true;
}

void RelayTunnel::interestChanged()
{
    _pContext->pDispatcher->interestChanged();
}

ClientToDeviceHandler::ClientToDeviceHandler(RelayTunnel::Ptr pTunnel) : _pTunnel(std::move(pTunnel)) {}

Interest ClientToDeviceHandler::interest() const
{
    RelayTunnel& tunnel = *_pTunnel;
    return Tovra::Porthaul::webSocketInterest(
        tunnel.webSocket(), !tunnel.down() && !tunnel.clientClosed && !tunnel.closing() && !tunnel.deviceOutput().full());
}

void ClientToDeviceHandler::readable(SocketDispatcher&, StreamSocket&)
{
    RelayTunnel& tunnel = *_pTunnel;
    try {
        // Each round first hands over frames already buffered, then reads the socket: a negative
        // count means nothing more for now, zero means the client went away.
        for (int reads = 0; reads < READS_PER_CALL; ++reads) {
            if (!handleBufferedFrames() || tunnel.deviceOutput().full()) break;
            const int n = tunnel.webSocket().receiveAvailable();
            if (n < 0) break;
            if (n == 0) {
                // The client went without a close frame.
                tunnel.tearDown();
                return;
            }
        }
        // Handles the frames completed by the last receive of the loop.
        handleBufferedFrames();
    } catch (const Tovra::Exception& exc) {
        // Flushes first so that the payloads of frames accepted before the failing one still reach
        // the device.
        tunnel.flushDevice();
        fail(exc);
        return;
    }
    if (!tunnel.flushDevice()) return;
    // Bytes left over mean the device is not taking more now; the dispatcher then has to watch it
    // for writability.
    if (tunnel.deviceOutput().pending() > 0) tunnel.interestChanged();
}

bool ClientToDeviceHandler::handleBufferedFrames()
{
    RelayTunnel& tunnel = *_pTunnel;
    while (!tunnel.down() && !tunnel.clientClosed && !tunnel.closing() && !tunnel.deviceOutput().full()) {
        int flags = 0;
        const int n = tunnel.webSocket().receiveBufferedFrame(scratch(), RelayTunnel::CLIENT_FRAME_LIMIT, flags);
        // No complete frame is buffered, so the caller may read the socket again.
        if (n < 0) return true;
        if (!handleFrame(flags, scratch(), n)) return false;
    }
    return !tunnel.down() && !tunnel.clientClosed;
}

bool ClientToDeviceHandler::handleFrame(int flags, const char* payload, int length)
{
    RelayTunnel& tunnel = *_pTunnel;
    const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
    const bool final = (flags & WebSocket::FRAME_FLAG_FIN) != 0;
    switch (opcode) {
    case WebSocket::FRAME_OP_BINARY:
    case WebSocket::FRAME_OP_TEXT:
    case WebSocket::FRAME_OP_CONT: {
        // A message begins with a data frame and goes on with continuation frames only.
        if ((opcode == WebSocket::FRAME_OP_CONT) != (_messageOpcode != 0)) {
            tunnel.context().logger.information("Tunnel ends: fragment out of place");
            tunnel.close(WebSocket::WS_PROTOCOL_ERROR);
            return false;
        }
        const int messageOpcode = opcode == WebSocket::FRAME_OP_CONT ? _messageOpcode : opcode;
        // For a binary non-final frame followed by a final continuation, the first stores BINARY,
        // the second uses it and resets to 0.
        _messageOpcode = final ? 0 : messageOpcode;
        // Text messages carry nothing for the device.
        if (messageOpcode == WebSocket::FRAME_OP_BINARY && length > 0) tunnel.deviceOutput().append(payload, std::size_t(length));
        return true;
    }
    case WebSocket::FRAME_OP_PING:
        handlePing(payload, length);
        return true;
    case WebSocket::FRAME_OP_PONG:
        tunnel.context().updateStats([](RelayStats& s) { ++s.pongsReceived; });
        return true;
    case WebSocket::FRAME_OP_CLOSE:
        handleClose(payload, length);
        return false;
    default:
        tunnel.context().logger.information("Tunnel ends: unknown opcode ", opcode);
        tunnel.close(WebSocket::WS_PROTOCOL_ERROR);
        return false;
    }
}

void ClientToDeviceHandler::handlePing(const char* payload, int length)
{
    RelayTunnel& tunnel = *_pTunnel;
    // Under the NO_PONG fault pings are counted but never answered.
    const bool answer = tunnel.context().options.fault != RelayFault::NO_PONG;
    if (answer) {
        tunnel.webSocket().queueFrames(payload, length, RelayTunnel::FRAME_PAYLOAD_SIZE, WebSocket::FRAME_PONG);
        tunnel.flushClient();
        tunnel.interestChanged();
    }
    tunnel.context().updateStats([answer](RelayStats& s) {
        ++s.pingsReceived;
        if (answer) ++s.pongsSent;
    });
}

void ClientToDeviceHandler::handleClose(const char* payload, int length)
{
    RelayTunnel& tunnel = *_pTunnel;
    const unsigned code = WebSocket::closeCode(payload, length);
    // An empty close frame is recorded as -1, since it carries no status.
    tunnel.context().updateStats([code, length](RelayStats& s) { s.closeCodes.push_back(length == 0 ? -1 : int(code)); });
    // A bad status is answered with 1002 and the client's side is not marked closed.
    if (length > 0 && !WebSocket::isValidCloseCode(code)) {
        tunnel.close(WebSocket::WS_PROTOCOL_ERROR);
        return;
    }
    // The device learns that no more comes, and may still answer: that goes to the client
    // before the relay's own close.
    tunnel.clientCloseCode = length == 0 ? unsigned(WebSocket::WS_NORMAL_CLOSE) : code;
    tunnel.clientClosed = true;
    if (!tunnel.flushDevice()) return;
    // When the device has already ended, nothing more can come from it, so the echo goes now
    // instead of waiting for the device's end.
    if (tunnel.deviceEnded) tunnel.close(std::uint16_t(tunnel.clientCloseCode.load()));
    tunnel.interestChanged();
}

void ClientToDeviceHandler::fail(const Tovra::Exception& exc)
{
    _pTunnel->context().logger.information("Tunnel ends: ", exc.displayText());
    _pTunnel->close(closeStatusFor(exc));
    // After a WebSocket error the tunnel stays up to send its close frame and ends when it is out
    // or at CLOSING_TIMEOUT; any other error tears down at once.
    if (dynamic_cast<const Tovra::Net::WebSocketException*>(&exc) == nullptr) _pTunnel->tearDown();
}

void ClientToDeviceHandler::writable(SocketDispatcher&, StreamSocket&)
{
    // Below 256 KiB queued, the device may be read again, so its interest changes.
    if (_pTunnel->flushClient() < RelayTunnel::HIGH_WATER) _pTunnel->interestChanged();
}

void ClientToDeviceHandler::exception(SocketDispatcher&, StreamSocket&)
{
    _pTunnel->tearDown();
}

void ClientToDeviceHandler::timeout(SocketDispatcher&, StreamSocket&)
{
    // Keep-alive is the client's business; only a tunnel that is ending must not linger.
    if (_pTunnel->closing() || _pTunnel->clientClosed) _pTunnel->tearDown();
}

DeviceToClientHandler::DeviceToClientHandler(RelayTunnel::Ptr pTunnel) : _pTunnel(std::move(pTunnel)) {}

Interest DeviceToClientHandler::interest() const
{
    RelayTunnel& tunnel = *_pTunnel;
    // Stops reading the device while 256 KiB or more wait for the client, which bounds the send
    // queue to about one read above that level.
    return Tovra::Porthaul::streamInterest(tunnel.deviceOutput(), !tunnel.down() && !tunnel.deviceEnded && !tunnel.closing() &&
                                                                      tunnel.webSocket().queuedBytes() < RelayTunnel::HIGH_WATER);
}

void DeviceToClientHandler::readable(SocketDispatcher&, StreamSocket&)
{
    RelayTunnel& tunnel = *_pTunnel;
    bool relayed = false;
    for (int reads = 0; reads < READS_PER_CALL; ++reads) {
        // Checked before each read: at 250 KiB queued, a 16 KiB read raises it to 266 KiB and the
        // next round stops.
        if (tunnel.down() || tunnel.deviceEnded || tunnel.closing() || tunnel.webSocket().queuedBytes() >= RelayTunnel::HIGH_WATER)
            break;
        int n = 0;
        try {
            n = tunnel.device().receiveBytes(scratch(), RelayTunnel::DEVICE_READ_SIZE);
        } catch (const Tovra::Exception& exc) {
            tunnel.context().logger.information("Device connection failed: ", exc.displayText());
            tunnel.close(WebSocket::WS_UNEXPECTED_CONDITION);
            tunnel.tearDown();
            return;
        }
        if (n < 0) break;
        if (n == 0) {
            // Everything the device sent is queued ahead of the close frame.
            tunnel.deviceEnded = true;
            // Echoes the client's status if the client closed first, otherwise closes with 1000.
            tunnel.close(tunnel.clientClosed ? std::uint16_t(tunnel.clientCloseCode.load())
                                             : std::uint16_t(WebSocket::WS_NORMAL_CLOSE));
            return;
        }
        try {
            tunnel.webSocket().queueFrames(scratch(), n, RelayTunnel::FRAME_PAYLOAD_SIZE, WebSocket::FRAME_BINARY);
        } catch (const Tovra::Exception& exc) {
            tunnel.context().logger.information("Client connection failed: ", exc.displayText());
            tunnel.tearDown();
            return;
        }
        relayed = true;
    }
    // One flush after all reads; bytes still queued need the dispatcher to wait until the client
    // can take more.
    if (relayed && tunnel.flushClient() > 0) tunnel.interestChanged();
}

void DeviceToClientHandler::writable(SocketDispatcher&, StreamSocket&)
{
    RelayTunnel& tunnel = *_pTunnel;
    // A drained device buffer may let the client be read again.
    if (tunnel.flushDevice()) tunnel.interestChanged();
}

void DeviceToClientHandler::exception(SocketDispatcher&, StreamSocket&)
{
    _pTunnel->close(WebSocket::WS_UNEXPECTED_CONDITION);
    _pTunnel->tearDown();
}

void DeviceToClientHandler::timeout(SocketDispatcher&, StreamSocket&)
{
    // Like the client side, only a tunnel that is already ending is torn down on a quiet timeout.
    if (_pTunnel->closing() || _pTunnel->clientClosed) _pTunnel->tearDown();
}

} // namespace PorthaulTool

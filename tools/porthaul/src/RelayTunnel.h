// One upgraded tunnel of the relay: the client's WebSocket and the device connection, served by
// the relay's socket dispatcher through two handlers (client to device, device to client).
//
// No handler waits for a peer: both sockets are non-blocking once the tunnel starts. What a peer
// cannot take now waits in a bounded buffer (the WebSocket's send queue, the device output
// buffer) while the other side is not read, so a client or device that stops reading stalls its
// own tunnel only.
//
// Ends: a close frame from the client shuts the device's sending side; what the device still
// sends is relayed, and the relay's own close frame (echoing the client's status) follows the
// device's end. The device's end alone sends close 1000 after everything before it. A close
// status a peer may not send, a fragment out of place or any frame the protocol forbids is
// answered with 1002. A tunnel that is closing and sees nothing for CLOSING_TIMEOUT is torn down.
//
// Ownership: both handlers hold the tunnel; the dispatcher holds the handlers. Tearing down
// takes both sockets out of the dispatcher, which releases the handlers, so the tunnel and its
// sockets go once no worker uses them any more; the tunnel leaves the active count then.
// Threads: the handlers run on dispatcher workers, both at once; the WebSocket serialises its own
// sends and receives, and the device output buffer has its own lock.
#pragma once

#include "RelayContext.h"
#include "Tovra/Porthaul/OutputBuffer.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/Porthaul/TunnelProtocol.h"
#include "Tovra/WebSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace PorthaulTool {

class RelayTunnel : public std::enable_shared_from_this<RelayTunnel> {
public:
    using Ptr = std::shared_ptr<RelayTunnel>;

    // Largest payload of a frame the relay sends.
    static constexpr int FRAME_PAYLOAD_SIZE = Tovra::Porthaul::Tunnel::FRAME_PAYLOAD_SIZE;
    // Client frames are at most 2048 bytes; the margin lets a bigger but sane frame through
    // instead of ending the tunnel over it.
    static constexpr int CLIENT_FRAME_LIMIT = 64 * 1024;
    // What one read of the device may take; a larger read goes out as several frames at once.
    static constexpr int DEVICE_READ_SIZE = 16 * 1024;
    // Bytes queued for the client above which the device is not read, and bytes waiting for the
    // device above which the client is not read.
    static constexpr std::size_t HIGH_WATER = 256 * 1024;
    static constexpr Tovra::Timespan::TimeDiff CLOSING_TIMEOUT = 30 * Tovra::Timespan::SECONDS;

    RelayTunnel(RelayContext::Ptr pContext, const Tovra::Net::WebSocket& webSocket,
                const Tovra::Net::StreamSocket& device);
    ~RelayTunnel();
    RelayTunnel(const RelayTunnel&) = delete;
    RelayTunnel& operator=(const RelayTunnel&) = delete;

    // Switches both sockets to non-blocking mode and registers them with the dispatcher. Call
    // from a thread that is not the dispatcher's; the dispatcher's exceptions pass through (the
    // tunnel is torn down first).
    void start();
    // Takes both sockets out of the dispatcher and shuts them down; only the first call acts.
    // Never throws.
    void tearDown();
    bool down() const { return _down.load(); }

    // Queues a close frame with that status code unless one went out already or the tunnel is
    // down, and writes what the client takes now; the tunnel ends once it is out. Failures are
    // logged, never thrown.
    void close(std::uint16_t statusCode);
    // Writes what the client takes now; tears down once a queued close frame is out. Returns
    // the bytes still queued. Never throws (a failure tears down).
    std::size_t flushClient();
    // Writes what the device takes now and, after the client's close, shuts the sending side
    // towards the device once all is written; false when the device failed (the tunnel is torn
    // down).
    bool flushDevice();
    // Wakes the dispatcher after a change of what the other socket waits for.
    void interestChanged();

    Tovra::Net::WebSocket& webSocket() { return _webSocket; }
    Tovra::Net::StreamSocket& device() { return _device; }
    Tovra::Porthaul::OutputBuffer& deviceOutput() { return _deviceOutput; }
    RelayContext& context() { return *_pContext; }

    // The client sent its close; the device's sending side is shut.
    std::atomic<bool> clientClosed{false};
    // The status code the client closed with, echoed after the device's end.
    std::atomic<unsigned> clientCloseCode{Tovra::Net::WebSocket::WS_NORMAL_CLOSE};
    // The device ended its side.
    std::atomic<bool> deviceEnded{false};
    bool closing() const { return _closeQueued.load(); }

private:
    // Unregisters and shuts down both sockets; harmless when repeated.
    void release();

    RelayContext::Ptr _pContext;
    Tovra::Net::WebSocket _webSocket;
    Tovra::Net::StreamSocket _device;
    Tovra::Porthaul::OutputBuffer _deviceOutput{HIGH_WATER};
    std::atomic<bool> _closeQueued{false};
    std::atomic<bool> _deviceInputEnded{false};
    std::atomic<bool> _down{false};
};

// Frames from the client: binary messages (fragmented or not) to the device, pings answered,
// close frames ending the client's side, anything else ignored.
class ClientToDeviceHandler : public Tovra::Porthaul::SocketDispatcher::SocketHandler {
public:
    explicit ClientToDeviceHandler(RelayTunnel::Ptr pTunnel);

    void readable(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void writable(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void exception(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void timeout(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    Tovra::Porthaul::Interest interest() const override;

private:
    // Handles the frames received in full while the device can take their payload; false once
    // the client's side has ended or the tunnel is down.
    bool handleBufferedFrames();
    // Handles one frame; false when it ended the client's side.
    bool handleFrame(int flags, const char* payload, int length);
    void handlePing(const char* payload, int length);
    void handleClose(const char* payload, int length);
    void fail(const Tovra::Exception& exc);

    RelayTunnel::Ptr _pTunnel;
    // The opcode of the fragmented message under way (0: none).
    int _messageOpcode = 0;
};

// What the device sends goes to the client as binary frames as soon as it is read; the device's
// end closes the tunnel after it.
class DeviceToClientHandler : public Tovra::Porthaul::SocketDispatcher::SocketHandler {
public:
    explicit DeviceToClientHandler(RelayTunnel::Ptr pTunnel);

    void readable(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void writable(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void exception(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void timeout(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    Tovra::Porthaul::Interest interest() const override;

private:
    RelayTunnel::Ptr _pTunnel;
};

} // namespace PorthaulTool

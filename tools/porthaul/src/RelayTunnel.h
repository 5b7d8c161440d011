// One upgraded tunnel of the relay: the client's WebSocket and the device connection, served by
// the relay's socket dispatcher through two handlers (client to device, device to client).
//
// Ownership: both handlers hold the tunnel; the dispatcher holds the handlers. Tearing down
// takes both sockets out of the dispatcher, which releases the handlers, so the tunnel and its
// sockets go once no worker uses them any more; the tunnel leaves the active count then.
// Threads: the handlers run on dispatcher workers, both at once; every send on the WebSocket
// is made under the tunnel's send mutex so that a pong, a close frame and data never
// interleave. Receiving happens on one handler only.
#pragma once

#include "RelayContext.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/WebSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PorthaulTool {

class RelayTunnel : public std::enable_shared_from_this<RelayTunnel> {
public:
    using Ptr = std::shared_ptr<RelayTunnel>;

    // Largest payload of a frame the relay sends.
    static constexpr int FRAME_PAYLOAD_SIZE = 2048;
    // What one read of the device may take; a larger read goes out as several frames at once.
    static constexpr int DEVICE_READ_SIZE = 16 * 1024;

    RelayTunnel(RelayContext::Ptr pContext, const Tovra::Net::WebSocket& webSocket,
                const Tovra::Net::StreamSocket& device);
    ~RelayTunnel();
    RelayTunnel(const RelayTunnel&) = delete;
    RelayTunnel& operator=(const RelayTunnel&) = delete;

    // Registers both sockets with the dispatcher. Call from a thread that is not the
    // dispatcher's; the dispatcher's exceptions pass through (the tunnel is torn down first).
    void start();
    // Takes both sockets out of the dispatcher and shuts them down; only the first call acts.
    // Never throws.
    void tearDown();
    bool down() const { return _down.load(); }

    // Sends under the send mutex; the WebSocket's exceptions pass through.
    void sendFrames(const char* data, int length);
    void sendFrame(const void* data, int length, int flags);
    // A close frame with that status code unless the tunnel is down already; failures are
    // logged, never thrown.
    void sendClose(std::uint16_t statusCode);

    Tovra::Net::WebSocket& webSocket() { return _webSocket; }
    Tovra::Net::StreamSocket& device() { return _device; }
    RelayContext& context() { return *_pContext; }

private:
    // Unregisters and shuts down both sockets; harmless when repeated.
    void release();

    RelayContext::Ptr _pContext;
    Tovra::Net::WebSocket _webSocket;
    Tovra::Net::StreamSocket _device;
    std::mutex _sendMutex;
    std::atomic<bool> _down{false};
};

// Frames from the client: binary payload to the device, pings answered, close frames answered
// and ending the tunnel, anything else ignored.
class ClientToDeviceHandler : public Tovra::Porthaul::SocketDispatcher::SocketHandler {
public:
    explicit ClientToDeviceHandler(RelayTunnel::Ptr pTunnel);

    bool readable(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void exception(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void timeout(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;

private:
    // Handles one frame; false when the tunnel has ended.
    bool handleFrame();
    // Sends the binary payload gathered so far to the device in one write.
    void flush();
    void handlePing(int length);
    void handleClose(int length);
    void fail(const Tovra::Exception& exc);

    RelayTunnel::Ptr _pTunnel;
    std::vector<char> _buffer;
    // Payload of consecutive binary frames already received, not yet sent to the device.
    std::string _gathered;
};

// What the device sends goes to the client as binary frames as soon as it is read; the device
// closing ends the tunnel with close 1000.
class DeviceToClientHandler : public Tovra::Porthaul::SocketDispatcher::SocketHandler {
public:
    explicit DeviceToClientHandler(RelayTunnel::Ptr pTunnel);

    bool readable(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void exception(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;
    void timeout(Tovra::Porthaul::SocketDispatcher& dispatcher, Tovra::Net::StreamSocket& socket) override;

private:
    RelayTunnel::Ptr _pTunnel;
    std::vector<char> _buffer;
};

} // namespace PorthaulTool

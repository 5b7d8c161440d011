// The opening of one relay connection, on a TCP server pool thread: reads the request head
// (bounded in size and time), checks it, connects to the device, answers, and hands the
// upgraded pair to a RelayTunnel so that the pool thread is free again. Private to the relay.
//
// Threads: run() executes on one pool thread; connections share only the context.
#pragma once

#include "RelayContext.h"
#include "Tovra/Buffer.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/TCPServerConnection.h"
#include "Tovra/TCPServerConnectionFactory.h"
#include "Tovra/WebSocket.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace PorthaulTool {

class RelayHandshake : public Tovra::Net::TCPServerConnection {
public:
    // Largest request head accepted; a longer one gets 400.
    static constexpr std::size_t MAX_HEAD_SIZE = 16 * 1024;

    RelayHandshake(const Tovra::Net::StreamSocket& socket, RelayContext::Ptr pContext);

    // Never throws: failures are logged and close the connection.
    void run() override;

private:
    void serve();
    // Reads up to the end of the head; the bytes after it go to _pending. False when the
    // client closed, the time ran out or the relay is stopping; throws for an oversized head.
    bool readHead(std::string& head);
    // 0 when the request may be upgraded, else the status to refuse it with; sets port.
    int check(const Tovra::Net::HTTPRequest& request, std::uint16_t& port);
    bool authorized(const Tovra::Net::HTTPRequest& request) const;
    // Answers status and closes our side once the client has closed its side (at most 1 s).
    void refuse(int status);
    void drainClient();
    // The 101 answer as it goes on the wire, with the subprotocol the fault asks for.
    std::string upgradeAnswer(const Tovra::Net::HTTPRequest& request) const;
    // Up to one frame of the device's first bytes, waiting at most two seconds for them.
    std::string firstDeviceFrame(Tovra::Net::StreamSocket& device);
    void upgrade(const Tovra::Net::HTTPRequest& request, Tovra::Net::StreamSocket& device, std::uint16_t port);
    // What the faults do between the 101 and relaying; false when relaying must not start.
    bool applyFault(Tovra::Net::WebSocket& webSocket, Tovra::Net::StreamSocket& device);
    // Waits for the socket to become readable in short steps; false on time-out or stop.
    bool waitReadable(Tovra::Net::StreamSocket& socket, std::chrono::steady_clock::time_point deadline);

    RelayContext::Ptr _pContext;
    Tovra::Buffer<char> _pending;
};

class RelayHandshakeFactory : public Tovra::Net::TCPServerConnectionFactory {
public:
    explicit RelayHandshakeFactory(RelayContext::Ptr pContext) : _pContext(std::move(pContext)) {}

    Tovra::Net::TCPServerConnection* createConnection(const Tovra::Net::StreamSocket& socket) override
    {
        return new RelayHandshake(socket, _pContext);
    }

private:
    RelayContext::Ptr _pContext;
};

} // namespace PorthaulTool

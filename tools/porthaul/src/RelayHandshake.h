// The opening of one relay connection once its request head has been read: checks it, connects
// to the device with the time that remains, answers, and hands the upgraded pair to a
// RelayTunnel so that the worker thread is free again. Private to the relay.
//
// RelayIntake is what the TCP server runs for each accepted connection: it only hands the
// socket to the head reader, with the deadline counted from accept, and returns.
//
// Threads: run() executes on one handshake worker; connections share only the context.
#pragma once

#include "RelayContext.h"
#include "RelayHandshakeReader.h"
#include "Tovra/Buffer.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/TCPServerConnection.h"
#include "Tovra/TCPServerConnectionFactory.h"
#include "Tovra/WebSocket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace PorthaulTool {

class RelayHandshake {
public:
    // Largest request head accepted; a longer one gets 400.
    static constexpr std::size_t MAX_HEAD_SIZE = 16 * 1024;

    RelayHandshake(RequestHead&& head, RelayContext::Ptr pContext);

    // Never throws: failures are logged and close the connection.
    void run();

private:
    void serve();
    Tovra::Net::StreamSocket& socket() { return _socket; }
    // What is left of the handshake's time, at least a millisecond.
    Tovra::Timespan remainingTime() const;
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
    Tovra::Net::StreamSocket _socket;
    std::string _head;
    bool _headTooLong;
    RequestHead::Clock::time_point _deadline;
    Tovra::Buffer<char> _pending;
};

class RelayIntake : public Tovra::Net::TCPServerConnection {
public:
    RelayIntake(const Tovra::Net::StreamSocket& socket, std::shared_ptr<HandshakeReader> pReader,
                RequestHead::Clock::time_point deadline)
        : TCPServerConnection(socket), _pReader(std::move(pReader)), _deadline(deadline)
    {
    }

    void run() override { _pReader->add(socket(), _deadline); }

private:
    std::shared_ptr<HandshakeReader> _pReader;
    RequestHead::Clock::time_point _deadline;
};

class RelayIntakeFactory : public Tovra::Net::TCPServerConnectionFactory {
public:
    RelayIntakeFactory(std::shared_ptr<HandshakeReader> pReader, const Tovra::Timespan& handshakeTimeout)
        : _pReader(std::move(pReader)), _timeout(handshakeTimeout.totalMicroseconds())
    {
    }

    // Runs on the pool thread that took the connection from the server's queue; the queue
    // holds connections only for the moment an intake takes, so this is close to accept.
    Tovra::Net::TCPServerConnection* createConnection(const Tovra::Net::StreamSocket& socket) override
    {
        return new RelayIntake(socket, _pReader, RequestHead::Clock::now() + _timeout);
    }

private:
    std::shared_ptr<HandshakeReader> _pReader;
    std::chrono::microseconds _timeout;
};

} // namespace PorthaulTool

#include "Tovra/Porthaul/LocalPortForwarder.h"

#include "Tovra/Exception.h"
#include "Tovra/Porthaul/SocketForwarder.h"
#include "Tovra/TCPServerConnection.h"
#include "Tovra/TCPServerConnectionFactory.h"

namespace Tovra::Porthaul {

namespace {

constexpr int DISPATCHER_THREADS = 16;
constexpr Timespan::TimeDiff DISPATCHER_TIMEOUT = 5000;
constexpr int DISPATCHER_MAX_READS = 10;
constexpr int LISTEN_BACKLOG = 64;

class LocalPortForwarderConnection : public Net::TCPServerConnection {
public:
    LocalPortForwarderConnection(const Net::StreamSocket& socket, LocalPortForwarder& forwarder)
        : TCPServerConnection(socket), _forwarder(forwarder)
    {
    }
    void run() override { _forwarder.forward(socket()); }

private:
    LocalPortForwarder& _forwarder;
};

class LocalPortForwarderConnectionFactory : public Net::TCPServerConnectionFactory {
public:
    explicit LocalPortForwarderConnectionFactory(LocalPortForwarder& forwarder) : _forwarder(forwarder) {}
    Net::TCPServerConnection* createConnection(const Net::StreamSocket& socket) override
    {
        return new LocalPortForwarderConnection(socket, _forwarder);
    }

private:
    LocalPortForwarder& _forwarder;
};

Net::ServerSocket listenOn(const Net::SocketAddress& address)
{
    Net::ServerSocket socket;
    socket.bind(address, true);
    socket.listen(LISTEN_BACKLOG);
    return socket;
}

} // namespace

LocalPortForwarder::LocalPortForwarder(const Net::SocketAddress& localAddress, std::uint16_t remotePort,
                                       const URI& remoteURI, Net::TCPServerParams::Ptr pParams,
                                       WebSocketFactory::Ptr pWebSocketFactory)
    : _localAddress(localAddress),
      _remotePort(remotePort),
      _remoteURI(remoteURI),
      _localTimeout(0),
      _remoteTimeout(300 * Timespan::SECONDS),
      _pWebSocketFactory(std::move(pWebSocketFactory)),
      _serverSocket(listenOn(localAddress)),
      _pTCPServer(std::make_unique<Net::TCPServer>(std::make_shared<LocalPortForwarderConnectionFactory>(*this),
                                                   _serverSocket, pParams)),
      _pDispatcher(std::make_shared<SocketDispatcher>(DISPATCHER_THREADS, Timespan(DISPATCHER_TIMEOUT),
                                                      DISPATCHER_MAX_READS)),
      _logger(Logger::get("Porthaul.LocalPortForwarder"))
{
    _localAddress = _serverSocket.address();
    _pTCPServer->start();
}

LocalPortForwarder::~LocalPortForwarder()
{
    _pTCPServer->stop();
    // Handshakes still running use the factory, the dispatcher and the logger: let them
    // finish (each is bounded by the factory's time-out) before any of it goes away.
    _handshakes.close();
    _pDispatcher->stop();
}

void LocalPortForwarder::forward(Net::StreamSocket& socket)
{
    if (!_handshakes.enter()) {
        socket.close();
        return;
    }
    try {
        openForwarding(socket);
    } catch (Exception& exc) {
        _logger.error("Failed to open forwarding connection: ", exc.displayText());
        closeQuietly(socket);
    } catch (std::exception& exc) {
        _logger.error("Failed to open forwarding connection: ", exc.what());
        closeQuietly(socket);
    }
    _handshakes.leave();
}

void LocalPortForwarder::openForwarding(Net::StreamSocket& socket)
{
    if (_logger.debug()) {
        _logger.debug("Local connection accepted, creating forwarding connection to ", _remoteURI.toString(),
                      ", remote port ", _remotePort, ".");
    }
    Net::HTTPRequest request("POST", _remoteURI.getPathAndQuery(), "HTTP/1.1");
    request.set("Sec-WebSocket-Protocol", PROTOCOL);
    request.set("X-Porthaul-RemotePort", std::to_string(_remotePort));
    Net::HTTPResponse response;
    std::shared_ptr<Net::WebSocket> pWebSocket(_pWebSocketFactory->createWebSocket(_remoteURI, request, response));
    if (response.get("Sec-WebSocket-Protocol", "") != PROTOCOL) {
        rejectProtocol(*pWebSocket, socket);
        return;
    }
    socket.setNoDelay(true);
    pWebSocket->setNoDelay(true);
    auto webSocketMutex = std::make_shared<BasicSocketForwarder::WebSocketLocks>();
    _pDispatcher->addSocket(socket, new StreamSocketToWebSocketForwarder(_pDispatcher, pWebSocket, webSocketMutex),
                            _localTimeout);
    _pDispatcher->addSocket(*pWebSocket, new WebSocketToStreamSocketForwarder(_pDispatcher, socket, webSocketMutex),
                            _remoteTimeout);
}

void LocalPortForwarder::rejectProtocol(Net::WebSocket& webSocket, Net::StreamSocket& socket)
{
    _logger.error("The remote host does not support the Porthaul protocol.");
    try {
        webSocket.shutdown(Net::WebSocket::WS_PROTOCOL_ERROR);
    } catch (Exception& exc) {
        _logger.debug("Cannot send the close frame: ", exc.displayText());
    }
    webSocket.close();
    socket.close();
}

void LocalPortForwarder::closeQuietly(Net::StreamSocket& socket)
{
    try {
        socket.close();
    } catch (Exception&) {
        // Closing only releases the handle; there is nothing left to report.
    }
}

} // namespace Tovra::Porthaul

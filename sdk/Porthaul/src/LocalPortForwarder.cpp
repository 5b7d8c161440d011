/*
 * Accepts local TCP connections and turns each into a tunnel. A TCP server thread builds the
 * tunnel request, lets the WebSocket factory perform the handshake, and checks that the server
 * echoed the subprotocol. It then registers the local socket and the WebSocket together with one
 * shared dispatcher, which forwards between them. What the connections need lives in Core, which
 * they share, so a running connection outlives the forwarder. A HandshakeGate tracks handshakes in
 * flight so that the destructor can cut them instead of waiting.
 */
#include "Tovra/Porthaul/LocalPortForwarder.h"

#include "Tovra/Exception.h"
#include "Tovra/NetException.h"
#include "Tovra/Porthaul/HandshakeGate.h"
#include "Tovra/Porthaul/SocketForwarder.h"
#include "Tovra/Porthaul/TunnelProtocol.h"
#include "Tovra/TCPServerConnection.h"
#include "Tovra/TCPServerConnectionFactory.h"

#include <atomic>
#include <mutex>

namespace Tovra::Porthaul {

namespace {

constexpr int LISTEN_BACKLOG = 64;

// Binds and listens while the forwarder is being built, so an address already in use fails the
// constructor rather than a server thread later.
Net::ServerSocket listenOn(const Net::SocketAddress& address)
{
    Net::ServerSocket socket;
    socket.bind(address, true);
    socket.listen(LISTEN_BACKLOG);
    return socket;
}

// Used where the socket may already be closed or broken; the failure that matters has already been
// reported.
void closeQuietly(Net::StreamSocket& socket)
{
    try {
        socket.close();
    } catch (Exception&) {
        // Closing only releases the handle; there is nothing left to report.
    }
}

// Takes its socket by value so the abort callback keeps its own handle to the local connection and
// can cut it from the thread that abandons the gate.
void shutdownQuietly(Net::StreamSocket socket)
{
    try {
        socket.shutdown();
    } catch (Exception&) {
        // Not connected (any more): nothing to cut.
    }
}

} // namespace

// State shared by the forwarder and every connection it accepted. The time-outs are atomic because
// setters run on the owner's thread while server threads read them. The dispatcher is made once
// with the tunnel's thread count, poll wait and read limit.
class LocalPortForwarder::Core {
public:
    Core(std::uint16_t remotePort, const URI& remoteURI, WebSocketFactory::Ptr pFactory, const Timespan& localTimeout,
         const Timespan& remoteTimeout)
        : remotePort(remotePort),
          remoteURI(remoteURI),
          localTimeout(localTimeout.totalMicroseconds()),
          remoteTimeout(remoteTimeout.totalMicroseconds()),
          pFactory(std::move(pFactory)),
          pDispatcher(std::make_shared<SocketDispatcher>(Tunnel::DISPATCHER_THREADS, Timespan(Tunnel::DISPATCHER_TIMEOUT),
                                                         Tunnel::DISPATCHER_MAX_READS)),
          logger(Logger::get("Porthaul.LocalPortForwarder"))
    {
    }

    void forward(Net::StreamSocket& socket);
    void stop();
    // Waits for a callback call in progress, since failed and opened hold the same mutex while
    // calling.
    void setFailureCallback(FailureCallback callback)
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        onFailure = std::move(callback);
    }
    void setOpenedCallback(OpenedCallback callback)
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        onOpened = std::move(callback);
    }

    const std::uint16_t remotePort;
    const URI remoteURI;
    // Microseconds, read once per tunnel when its sockets are registered: a change applies only to
    // tunnels opened after it.
    std::atomic<Timespan::TimeDiff> localTimeout;
    std::atomic<Timespan::TimeDiff> remoteTimeout;
    const WebSocketFactory::Ptr pFactory;
    const SocketDispatcher::Ptr pDispatcher;
    Logger& logger;
    HandshakeGate handshakes;

private:
    void failed(const std::string& reason)
    {
        logger.error("Failed to open forwarding connection: ", reason);
        // Held while calling, so that clearing the callback waits for a call in progress.
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (onFailure) onFailure(reason);
    }

    void opened()
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (onOpened) onOpened();
    }

    std::mutex callbackMutex;
    FailureCallback onFailure;
    OpenedCallback onOpened;

    void openForwarding(Net::StreamSocket& socket, HandshakeGate::Guard& guard);
    void rejectProtocol(Net::WebSocket& webSocket, Net::StreamSocket& socket);
};

namespace {

// Holds the forwarder's shared state, never the forwarder: a connection the TCP server took off
// its queue just before the forwarder went away still finds what it needs.
class LocalPortForwarderConnection : public Net::TCPServerConnection {
public:
    LocalPortForwarderConnection(const Net::StreamSocket& socket, std::shared_ptr<LocalPortForwarder::Core> pCore)
        : TCPServerConnection(socket), _pCore(std::move(pCore))
    {
    }
    // Runs on a TCP server thread, which stays busy through the whole handshake until the tunnel
    // is registered or has failed.
    void run() override { _pCore->forward(socket()); }

private:
    std::shared_ptr<LocalPortForwarder::Core> _pCore;
};

class LocalPortForwarderConnectionFactory : public Net::TCPServerConnectionFactory {
public:
    explicit LocalPortForwarderConnectionFactory(std::shared_ptr<LocalPortForwarder::Core> pCore)
        : _pCore(std::move(pCore))
    {
    }
    Net::TCPServerConnection* createConnection(const Net::StreamSocket& socket) override
    {
        return new LocalPortForwarderConnection(socket, _pCore);
    }

private:
    std::shared_ptr<LocalPortForwarder::Core> _pCore;
};

} // namespace

// Opens one tunnel for an accepted socket; every failure becomes a failure callback plus a closed
// local socket, so nothing escapes to the server thread.
void LocalPortForwarder::Core::forward(Net::StreamSocket& socket)
{
    HandshakeGate::Guard guard = handshakes.enterScoped();
    // A guard that tests false means the gate admits no more handshakes: the socket is closed
    // without any attempt.
    if (!guard) {
        closeQuietly(socket);
        return;
    }
    // Stopping the forwarder cuts the local connection of a handshake still running, so the
    // local client learns at once that no tunnel comes.
    Net::StreamSocket local(socket);
    const int ticket = guard.onAbort([local] { shutdownQuietly(local); });
    try {
        openForwarding(socket, guard);
    } catch (Net::SSLException& exc) {
        // Whoever reads the log must see which server failed the check and why; the local
        // client only sees its connection end.
        failed("TLS with " + remoteURI.getHost() + " failed: " + exc.displayText());
        closeQuietly(socket);
    } catch (Exception& exc) {
        failed(exc.displayText());
        closeQuietly(socket);
    } catch (std::exception& exc) {
        failed(exc.what());
        closeQuietly(socket);
    }
    // After openForwarding returns, the local socket belongs to a registered tunnel or is closed;
    // dropping the callback keeps a later abandon from cutting a running tunnel.
    guard.forget(ticket);
}

// On each early return both sockets are left closed.
void LocalPortForwarder::Core::openForwarding(Net::StreamSocket& socket, HandshakeGate::Guard& guard)
{
    if (logger.debug()) {
        logger.debug("Local connection accepted, creating forwarding connection to ", remoteURI.toStringWithoutUserInfo(),
                     ", remote port ", remotePort, ".");
    }
    Net::HTTPRequest request("POST", remoteURI.getPathAndQuery(), "HTTP/1.1");
    request.set(Tunnel::PROTOCOL_HEADER, Tunnel::PROTOCOL);
    // Decimal text: port 8080 goes out as "8080".
    request.set(Tunnel::REMOTE_PORT_HEADER, std::to_string(remotePort));
    Net::HTTPResponse response;
    std::unique_ptr<Net::WebSocket> pWebSocket;
    {
        // Scoped to the handshake alone, so an abort reaches the connection only while the factory
        // is using it.
        WebSocketFactory::AbortScope scope(guard);
        pWebSocket = pFactory->createWebSocket(remoteURI, request, response);
    }
    // Checked after the handshake because the destructor may have abandoned the gate while the
    // server was answering.
    if (handshakes.closing()) {
        // The forwarder stopped while the server answered: nobody forwards any more.
        closeQuietly(*pWebSocket);
        closeQuietly(socket);
        return;
    }
    // The server must echo the subprotocol byte for byte; a missing header reads as an empty
    // string, which never matches.
    if (response.get(Tunnel::PROTOCOL_HEADER, "") != Tunnel::PROTOCOL) {
        rejectProtocol(*pWebSocket, socket);
        return;
    }
    // Both ends send small frames at once instead of holding them back to merge them.
    socket.setNoDelay(true);
    pWebSocket->setNoDelay(true);
    // Both sockets share one TunnelConnection and go in one dispatcher task, so they are
    // registered together before the next poll. If the dispatcher has stopped, addSockets throws
    // and forward reports the failure.
    auto pConnection = std::make_shared<TunnelConnection>(pDispatcher, socket, *pWebSocket);
    pDispatcher->addSockets(
        {{socket, new StreamSocketToWebSocketForwarder(pConnection), Timespan(localTimeout.load())},
         {*pWebSocket, new WebSocketToStreamSocketForwarder(pConnection), Timespan(remoteTimeout.load())}});
    // Reached only once both sockets are registered.
    opened();
}

// Reports the failure first, then tries a close frame with a protocol error; one that cannot be
// sent is only logged, since both sockets are closed anyway.
void LocalPortForwarder::Core::rejectProtocol(Net::WebSocket& webSocket, Net::StreamSocket& socket)
{
    failed("The remote host does not support the Porthaul protocol.");
    try {
        webSocket.shutdown(Net::WebSocket::WS_PROTOCOL_ERROR);
    } catch (Exception& exc) {
        logger.debug("Cannot send the close frame: ", exc.displayText());
    }
    webSocket.close();
    socket.close();
}

LocalPortForwarder::LocalPortForwarder(const Net::SocketAddress& localAddress, std::uint16_t remotePort,
                                       const URI& remoteURI, Net::TCPServerParams::Ptr pParams,
                                       WebSocketFactory::Ptr pWebSocketFactory)
    : LocalPortForwarder(localAddress, remotePort, remoteURI, std::move(pParams), std::move(pWebSocketFactory),
                         Timespan(DEFAULT_LOCAL_TIMEOUT), Timespan(DEFAULT_REMOTE_TIMEOUT))
{
}

LocalPortForwarder::LocalPortForwarder(const Net::SocketAddress& localAddress, std::uint16_t remotePort,
                                       const URI& remoteURI, Net::TCPServerParams::Ptr pParams,
                                       WebSocketFactory::Ptr pWebSocketFactory, const Timespan& localTimeout,
                                       const Timespan& remoteTimeout)
    : _localAddress(localAddress),
      _pCore(std::make_shared<Core>(remotePort, remoteURI, std::move(pWebSocketFactory), localTimeout, remoteTimeout)),
      _serverSocket(listenOn(localAddress)),
      _pTCPServer(std::make_unique<Net::TCPServer>(std::make_shared<LocalPortForwarderConnectionFactory>(_pCore),
                                                   _serverSocket, pParams))
{
    // Reads back the address actually bound: asked for port 0, the forwarder reports the port the
    // system picked.
    _localAddress = _serverSocket.address();
    _pTCPServer->start();
}

// Callbacks are cleared first, each clear waiting for a call in progress, so none runs into an
// owner being destroyed. The server then stops accepting, running handshakes are cut, and stopping
// the dispatcher ends the open tunnels.
LocalPortForwarder::~LocalPortForwarder()
{
    _pCore->setFailureCallback({});
    _pCore->setOpenedCallback({});
    _pTCPServer->stop();
    // Handshakes still running are cut, not waited for: they share the core, which outlives
    // this object until the last of them has returned.
    _pCore->handshakes.abandon();
    _pCore->pDispatcher->stop();
}

void LocalPortForwarder::setFailureCallback(FailureCallback callback)
{
    _pCore->setFailureCallback(std::move(callback));
}

void LocalPortForwarder::setOpenedCallback(OpenedCallback callback)
{
    _pCore->setOpenedCallback(std::move(callback));
}

// Registered sockets keep the time-out they were added with; only later tunnels use the new one.
void LocalPortForwarder::setLocalTimeout(const Timespan& timeout)
{
    _pCore->localTimeout = timeout.totalMicroseconds();
}

Timespan LocalPortForwarder::getLocalTimeout() const
{
    return Timespan(_pCore->localTimeout.load());
}

void LocalPortForwarder::setRemoteTimeout(const Timespan& timeout)
{
    _pCore->remoteTimeout = timeout.totalMicroseconds();
}

Timespan LocalPortForwarder::getRemoteTimeout() const
{
    return Timespan(_pCore->remoteTimeout.load());
}

const SocketDispatcher::Ptr& LocalPortForwarder::dispatcher() const
{
    return _pCore->pDispatcher;
}

int LocalPortForwarder::handshakesInFlight() const
{
    return _pCore->handshakes.inFlight();
}

} // namespace Tovra::Porthaul

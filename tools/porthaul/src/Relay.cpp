#include "PorthaulTool/Relay.h"

#include "RelayContext.h"
#include "RelayHandshake.h"
#include "Tovra/Exception.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/TCPServer.h"
#include "Tovra/ThreadPool.h"

namespace PorthaulTool {

namespace {

// The dispatcher's shape: workers for the relaying, the base poll wait, and how often a worker
// may wait for more data on a socket it holds.
constexpr int DISPATCHER_WORKERS = 16;
constexpr Tovra::Timespan::TimeDiff DISPATCHER_TIMEOUT = 5000;
constexpr int DISPATCHER_READS = 10;
// Handshakes are short; a burst of connections waits in the queue instead of being refused.
constexpr int HANDSHAKE_THREADS = 16;
constexpr int HANDSHAKE_QUEUE = 512;

void requireCredentials(const RelayOptions& options)
{
    if (!options.noAuth && options.user.empty() && options.token.empty())
        throw Tovra::InvalidArgumentException("The relay needs a user, a token or no authentication at all");
}

} // namespace

class Relay::Impl {
public:
    explicit Impl(const RelayOptions& options);
    ~Impl() { stop(); }

    void stop();
    Tovra::Net::SocketAddress address() const { return _serverSocket.address(); }
    RelayStats stats() const { return _pContext->stats(); }

private:
    Tovra::Net::ServerSocket _serverSocket;
    RelayContext::Ptr _pContext;
    // Before the server: the pool must outlive it and the handshakes it runs.
    Tovra::ThreadPool _pool;
    std::unique_ptr<Tovra::Net::TCPServer> _pServer;
    bool _stopped = false;
};

Relay::Impl::Impl(const RelayOptions& options)
    : _serverSocket((requireCredentials(options), options.listen)),
      _pContext(std::make_shared<RelayContext>(
          options, std::make_shared<Tovra::Porthaul::SocketDispatcher>(DISPATCHER_WORKERS, DISPATCHER_TIMEOUT,
                                                                       DISPATCHER_READS))),
      _pool("Relay", 1, HANDSHAKE_THREADS)
{
    Tovra::Net::TCPServerParams::Ptr pParams(new Tovra::Net::TCPServerParams);
    pParams->setMaxThreads(HANDSHAKE_THREADS);
    pParams->setMaxQueued(HANDSHAKE_QUEUE);
    _pServer = std::make_unique<Tovra::Net::TCPServer>(std::make_shared<RelayHandshakeFactory>(_pContext), _pool,
                                                       _serverSocket, pParams);
    _pServer->start();
}

void Relay::Impl::stop()
{
    if (_stopped) return;
    _stopped = true;
    _pServer->stop();
    _pContext->handshakes.close();
    // Forgetting the sockets releases every tunnel, which closes its connections.
    _pContext->pDispatcher->stop();
    _pContext->closeParked();
    _serverSocket.close();
}

Relay::Relay(const RelayOptions& options) : _pImpl(std::make_unique<Impl>(options)) {}

Relay::~Relay() = default;

Tovra::Net::SocketAddress Relay::address() const
{
    return _pImpl->address();
}

std::uint16_t Relay::port() const
{
    return _pImpl->address().port();
}

RelayStats Relay::stats() const
{
    return _pImpl->stats();
}

void Relay::stop()
{
    _pImpl->stop();
}

} // namespace PorthaulTool

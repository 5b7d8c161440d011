#include "PorthaulTool/Relay.h"

#include "RelayContext.h"
#include "RelayHandshake.h"
#include "RelayHandshakeReader.h"
#include "RelayHandshakeWorkers.h"
#include "RelayTls.h"
#include "Tovra/Exception.h"
#include "Tovra/Porthaul/TunnelProtocol.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/TCPServer.h"
#include "Tovra/ThreadPool.h"

namespace PorthaulTool {

namespace {

// The dispatcher's shape: workers for the relaying, the base poll wait, and how often a worker
// may wait for more data on a socket it holds.
// The server's threads only hand each connection to the head reader, which takes a moment: two
// are plenty, and a burst of connections waits in the queue instead of being refused.
constexpr int INTAKE_THREADS = 2;
constexpr int INTAKE_QUEUE = 512;
// The rest of a handshake (device connection, answer) runs on these once the head is read.
constexpr int HANDSHAKE_THREADS = 16;
// Request heads read at once; beyond it the oldest connection is closed. Idle connections
// cost a descriptor and a few bytes each, so this bounds descriptors, not threads.
constexpr std::size_t MAX_READING = 4096;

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
    // First: a certificate or key that cannot be used fails the start before anything is bound.
    Tovra::Net::Context::Ptr _pTlsContext;
    Tovra::Net::ServerSocket _serverSocket;
    RelayContext::Ptr _pContext;
    // Before the server and the workers: the pool must outlive the threads they run on it.
    Tovra::ThreadPool _pool;
    HandshakeWorkers _workers;
    std::shared_ptr<HandshakeReader> _pReader;
    std::unique_ptr<Tovra::Net::TCPServer> _pServer;
    bool _stopped = false;
};

Relay::Impl::Impl(const RelayOptions& options)
    : _pTlsContext((requireCredentials(options), Tls::serverContext(options))), _serverSocket(options.listen),
      _pContext(std::make_shared<RelayContext>(
          options, std::make_shared<Tovra::Porthaul::SocketDispatcher>(
                       Tovra::Porthaul::Tunnel::DISPATCHER_THREADS,
                       Tovra::Timespan(Tovra::Porthaul::Tunnel::DISPATCHER_TIMEOUT),
                       Tovra::Porthaul::Tunnel::DISPATCHER_MAX_READS))),
      _pool("Relay", 1, HANDSHAKE_THREADS + INTAKE_THREADS),
      _workers(_pContext, _pool, HANDSHAKE_THREADS),
      _pReader(std::make_shared<HandshakeReader>(RelayHandshake::MAX_HEAD_SIZE, MAX_READING,
                                                 [this](RequestHead&& head) { _workers.submit(std::move(head)); },
                                                 _pTlsContext, [this](bool resumed) {
                                                     _pContext->updateStats([resumed](RelayStats& s) {
                                                         ++s.tlsHandshakes;
                                                         if (resumed) ++s.tlsResumed;
                                                     });
                                                 }))
{
    Tovra::Net::TCPServerParams::Ptr pParams(new Tovra::Net::TCPServerParams);
    pParams->setMaxThreads(INTAKE_THREADS);
    pParams->setMaxQueued(INTAKE_QUEUE);
    _pServer = std::make_unique<Tovra::Net::TCPServer>(
        std::make_shared<RelayIntakeFactory>(_pReader, options.handshakeTimeout), _pool, _serverSocket, pParams);
    _pServer->start();
}

void Relay::Impl::stop()
{
    if (_stopped) return;
    _stopped = true;
    _pServer->stop();
    // The reader first: once it has stopped, no head reaches the workers any more, and an
    // intake still running closes its connection at once.
    _pReader->stop();
    _pContext->handshakes.close();
    _workers.stop();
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

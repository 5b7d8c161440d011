#include "Tovra/TCPServer.h"

#include "Tovra/ErrorHandler.h"

namespace Tovra::Net {

namespace {

const Timespan POLL_INTERVAL(250 * Timespan::MILLISECONDS);
// After a failed poll or accept. Both usually fail again at once (a closed socket; no free
// descriptor, with the connection still waiting in the backlog), so without a pause the
// loop would spin on a core and flood the error handler.
constexpr long ERROR_PAUSE_MS = 50;

TCPServerParams::Ptr withPoolCapacity(ThreadPool& threadPool, TCPServerParams::Ptr pParams)
{
    if (pParams) {
        const int missing = pParams->getMaxThreads() - threadPool.capacity();
        if (missing > 0) threadPool.addCapacity(missing);
    }
    return pParams;
}

} // namespace

TCPServer::TCPServer(TCPServerConnectionFactory::Ptr pFactory, const ServerSocket& socket,
                     TCPServerParams::Ptr pParams)
    : TCPServer(std::move(pFactory), ThreadPool::defaultPool(), socket, std::move(pParams))
{
}

TCPServer::TCPServer(TCPServerConnectionFactory::Ptr pFactory, ThreadPool& threadPool, const ServerSocket& socket,
                     TCPServerParams::Ptr pParams)
    : _socket(socket),
      _pDispatcher(new TCPServerDispatcher(std::move(pFactory), threadPool,
                                           withPoolCapacity(threadPool, std::move(pParams))))
{
}

TCPServer::~TCPServer()
{
    stop();
}

void TCPServer::start()
{
    tovra_assert(_stopped);
    _thread.setName("TCPServer: " + _socket.address().toString());
    _stopped = false;
    try {
        _thread.start(*this);
    } catch (...) {
        _stopped = true;
        throw;
    }
}

void TCPServer::stop()
{
    if (_stopped.exchange(true)) return;
    // The loop looks at the flag after every poll, so this takes at most one poll interval
    // (plus an accept and enqueue in progress, which do not block).
    _thread.join();
    _pDispatcher->stop();
}

void TCPServer::run()
{
    while (!_stopped) {
        bool readable = false;
        try {
            readable = _socket.poll(POLL_INTERVAL, Socket::SELECT_READ);
        } catch (...) {
            ErrorHandler::handleCurrent();
            Thread::sleep(ERROR_PAUSE_MS);
            continue;
        }
        if (readable) acceptOne();
    }
}

void TCPServer::acceptOne()
{
    StreamSocket socket;
    try {
        socket = _socket.acceptConnection();
    } catch (...) {
        ErrorHandler::handleCurrent();
        Thread::sleep(ERROR_PAUSE_MS);
        return;
    }
    try {
        socket.setNoDelay(true);
        _pDispatcher->enqueue(socket);
    } catch (...) {
        ErrorHandler::handleCurrent();
    }
}

} // namespace Tovra::Net

/*
 * Holds the state shared by a relay's handshakes and tunnels: counters read under a lock, and
 * sockets that a fault parked open until closeParked runs.
 */
#include "RelayContext.h"

namespace PorthaulTool {

RelayContext::RelayContext(const RelayOptions& options, Tovra::Porthaul::SocketDispatcher::Ptr pDispatcher)
    : options(options), pDispatcher(std::move(pDispatcher)), logger(Tovra::Logger::get("PorthaulTool.Relay"))
{
}

RelayStats RelayContext::stats() const
{
    std::lock_guard<std::mutex> lock(_statsMutex);
    return _stats;
}

void RelayContext::park(const Tovra::Net::StreamSocket& webSocket, const Tovra::Net::StreamSocket& device)
{
    std::lock_guard<std::mutex> lock(_parkMutex);
    _parked.push_back(webSocket);
    _parked.push_back(device);
}

void RelayContext::closeParked()
{
    std::vector<Tovra::Net::StreamSocket> parked;
    {
        std::lock_guard<std::mutex> lock(_parkMutex);
        // Swapping under the lock and closing outside it keeps park from waiting on the closes,
        // and a second call finds nothing left to close.
        parked.swap(_parked);
    }
    for (auto& socket : parked) {
        try {
            socket.close();
        } catch (const Tovra::Exception&) {
            // Already closed by the peer's reset; nothing left to release.
        }
    }
}

} // namespace PorthaulTool

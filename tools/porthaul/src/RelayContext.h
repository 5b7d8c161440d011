// What the accepting side and the tunnels of one relay share. Private to the relay.
//
// Ownership: the relay holds the context; every handshake in flight and every open tunnel holds
// a shared reference too, so a tunnel released late by the dispatcher still has its counters.
// Threads: the fields marked constant are set before the first connection is accepted; the
// rest is guarded as noted.
#pragma once

#include "PorthaulTool/Relay.h"
#include "Tovra/Logger.h"
#include "Tovra/Porthaul/HandshakeGate.h"
#include "Tovra/Porthaul/SocketDispatcher.h"
#include "Tovra/StreamSocket.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace PorthaulTool {

class RelayContext {
public:
    using Ptr = std::shared_ptr<RelayContext>;

    RelayContext(const RelayOptions& options, Tovra::Porthaul::SocketDispatcher::Ptr pDispatcher);

    // Constant.
    const RelayOptions options;
    const Tovra::Porthaul::SocketDispatcher::Ptr pDispatcher;
    Tovra::Logger& logger;

    // Applies change to the counters under their lock.
    template <class F>
    void updateStats(F change)
    {
        std::lock_guard<std::mutex> lock(_statsMutex);
        change(_stats);
    }
    RelayStats stats() const;

    // The relay's handshakes in flight; stop() closes it before the dispatcher goes.
    Tovra::Porthaul::HandshakeGate handshakes;

    // Keeps the sockets of a tunnel that a fault stopped relaying open until the relay stops.
    void park(const Tovra::Net::StreamSocket& webSocket, const Tovra::Net::StreamSocket& device);
    void closeParked();
    // True for the first caller only: the stall fault applies to one tunnel.
    bool claimStall() { return !_stallClaimed.exchange(true); }

private:
    mutable std::mutex _statsMutex;
    RelayStats _stats;


    std::mutex _parkMutex;
    std::vector<Tovra::Net::StreamSocket> _parked;
    std::atomic<bool> _stallClaimed{false};
};

} // namespace PorthaulTool

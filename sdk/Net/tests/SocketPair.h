// A connected pair of loopback TCP sockets for tests that need both ends in one thread: the
// listener accepts the client's connection, which the kernel completes on its own. Receives
// on either end are bounded by a receive timeout.
#pragma once

#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"

#include <string>

namespace Tovra::Net::Testing {

struct SocketPair {
    explicit SocketPair(const std::string& host = "127.0.0.1") : listener(SocketAddress(host, 0))
    {
        client.connect(listener.address());
        server = listener.acceptConnection();
        client.setReceiveTimeout(Timespan(10, 0));
        server.setReceiveTimeout(Timespan(10, 0));
    }

    ServerSocket listener;
    StreamSocket client;
    StreamSocket server;
};

} // namespace Tovra::Net::Testing

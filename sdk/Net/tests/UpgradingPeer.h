// A scripted tunnel server for tests of the opening request: records each request head and
// answers it with a valid WebSocket upgrade (echoing the subprotocol it was asked for), then
// waits until the client closes.
#pragma once

#include "LoopbackServer.h"
#include "WebSocketTestPeer.h"

#include <mutex>
#include <string>
#include <vector>

namespace Tovra::Net::Testing {

class UpgradingPeer {
public:
    explicit UpgradingPeer(int connections = 1)
        : _server([this](StreamSocket& s) { serve(s); }, connections)
    {
    }

    std::uint16_t port() const { return _server.port(); }
    void stop() { _server.stop(); }
    std::vector<std::string> heads()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _heads;
    }

private:
    void serve(StreamSocket& s)
    {
        s.setReceiveTimeout(Timespan(10, 0));
        const std::string head = readRequestHeader(s);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _heads.push_back(head);
        }
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + acceptFor(headerValue(head, "Sec-WebSocket-Key")) +
                                   "\r\nSec-WebSocket-Protocol: " + headerValue(head, "Sec-WebSocket-Protocol") +
                                   "\r\n\r\n";
        s.sendBytes(answer.data(), int(answer.size()));
        try {
            readToEnd(s);
        } catch (const Exception&) {
            // The client may reset the connection; the request is what the tests look at.
        }
    }

    std::mutex _mutex;
    std::vector<std::string> _heads;
    LoopbackServer _server;
};

} // namespace Tovra::Net::Testing

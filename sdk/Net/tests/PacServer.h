// Proxy auto-configuration scripts for tests, served over http on 127.0.0.1 to as many
// requests as come until stop(): the platform's resolver fetches a script as often as it likes.
// "/<name>" answers the script of that name; any other path 404. Connections are served one after
// the other, each with a 5 s limit, so a stuck client cannot hold the server.
#pragma once

#include "Tovra/NetException.h"
#include "Tovra/ServerSocket.h"
#include "Tovra/StreamSocket.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace Tovra::Net::Testing {

// A script sending host to the proxy at proxyPort (and a second, dead one first when
// deadFirst is set) and every other host DIRECT.
inline std::string pacScriptFor(const std::string& host, std::uint16_t proxyPort, std::uint16_t deadPort = 0)
{
    const std::string proxies = (deadPort ? "PROXY 127.0.0.1:" + std::to_string(deadPort) + "; " : std::string()) +
                                "PROXY 127.0.0.1:" + std::to_string(proxyPort);
    return "function FindProxyForURL(url, host) {\n  if (host == \"" + host + "\") return \"" + proxies +
           "\";\n  return \"DIRECT\";\n}\n";
}

// A script that no JavaScript engine accepts.
const char* const BROKEN_PAC_SCRIPT = "function FindProxyForURL(url, host) { return \"PROXY\" +; \n";

class PacServer {
public:
    explicit PacServer(std::map<std::string, std::string> scripts)
        : _server(SocketAddress("127.0.0.1", 0)), _scripts(std::move(scripts))
    {
        _thread = std::thread([this] { serve(); });
    }
    ~PacServer() { stop(); }
    PacServer(const PacServer&) = delete;
    PacServer& operator=(const PacServer&) = delete;

    std::uint16_t port() const { return _server.address().port(); }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port()) + "/" + name; }
    int requests() const { return _requests.load(); }

    void stop()
    {
        if (_stopped.exchange(true)) return;
        _thread.join();
    }

private:
    void serve()
    {
        while (!_stopped) {
            try {
                if (!_server.poll(Timespan(50000), Socket::SELECT_READ)) continue;
                StreamSocket socket = _server.acceptConnection();
                socket.setReceiveTimeout(Timespan(5, 0));
                socket.setSendTimeout(Timespan(5, 0));
                answer(socket);
            } catch (const Exception&) {
                // A client that went away; the next one is served all the same.
            }
        }
    }

    void answer(StreamSocket& socket)
    {
        std::string head;
        char c;
        while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos && socket.receiveBytes(&c, 1) == 1)
            head += c;
        ++_requests;
        const auto start = head.find(' ') + 2;
        const std::string name = head.substr(start, head.find(' ', start) - start);
        const auto script = _scripts.find(name);
        const std::string body = script == _scripts.end() ? "not here" : script->second;
        const std::string response = std::string(script == _scripts.end() ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK") +
                                     "\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket.sendBytes(response.data(), int(response.size()));
        socket.shutdownSend();
    }

    ServerSocket _server;
    std::map<std::string, std::string> _scripts;
    std::atomic<bool> _stopped{false};
    std::atomic<int> _requests{0};
    std::thread _thread;
};

} // namespace Tovra::Net::Testing

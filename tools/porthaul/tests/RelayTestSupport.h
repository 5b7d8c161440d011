// Peers for the relay tests: an echo device on loopback, a tunnel opened with the library's own
// WebSocket client, and a raw client for checks of the exact bytes on the wire.
#pragma once

#include "LoopbackServer.h"
#include "PorthaulTool/Relay.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/WebSocket.h"
#include "WebSocketTestPeer.h"

#include <cstdint>
#include <string>

namespace PorthaulTool::Testing {

inline const std::string PROTOCOL = "com.ostrid.porthaul.client/1.0";
inline const std::string USER = "demo";
inline const std::string PASSWORD = "s3cret:with colon";
inline const std::string TOKEN = "eyJ0eXAi.token.part";

inline std::string basicAuthorization(const std::string& user, const std::string& password)
{
    return "Basic " + Tovra::Base64::encode(user + ":" + password);
}

// Sends back whatever arrives until the client closes.
inline void echo(Tovra::Net::StreamSocket& socket)
{
    char buffer[8192];
    for (int n; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;)
        for (int sent = 0; sent < n;) sent += socket.sendBytes(buffer + sent, n - sent);
}

// A relay for the echo device with both kinds of credentials.
inline RelayOptions relayOptions(std::uint16_t devicePort, RelayFault fault = RelayFault::NONE)
{
    RelayOptions options;
    options.user = USER;
    options.password = PASSWORD;
    options.token = TOKEN;
    options.allowedPorts = {devicePort};
    options.fault = fault;
    return options;
}

// Opens a tunnel the way the forwarder does. The session is only needed for the handshake.
// Throws what the WebSocket constructor throws; response holds the answer either way.
inline Tovra::Net::WebSocket openTunnel(std::uint16_t relayPort, std::uint16_t devicePort,
                                        const std::string& authorization, Tovra::Net::HTTPResponse& response)
{
    Tovra::Net::HTTPClientSession session("127.0.0.1", relayPort);
    session.setTimeout(Tovra::Timespan(10, 0));
    Tovra::Net::HTTPRequest request(Tovra::Net::HTTPRequest::HTTP_POST, "/tunnel", Tovra::Net::HTTPRequest::HTTP_1_1);
    request.set("Sec-WebSocket-Protocol", PROTOCOL);
    request.set("X-Porthaul-RemotePort", std::to_string(devicePort));
    if (!authorization.empty()) request.set("Authorization", authorization);
    Tovra::Net::WebSocket webSocket(session, request, response);
    webSocket.setReceiveTimeout(Tovra::Timespan(10, 0));
    return webSocket;
}

inline Tovra::Net::WebSocket openTunnel(std::uint16_t relayPort, std::uint16_t devicePort)
{
    Tovra::Net::HTTPResponse response;
    return openTunnel(relayPort, devicePort, basicAuthorization(USER, PASSWORD), response);
}

// A client that writes the opening request and frames by hand and reads the relay's bytes as
// they are.
class RawClient {
public:
    static constexpr const char* KEY = "dGhlIHNhbXBsZSBub25jZQ==";

    explicit RawClient(std::uint16_t relayPort) : _socket(Tovra::Net::SocketAddress("127.0.0.1", relayPort))
    {
        _socket.setReceiveTimeout(Tovra::Timespan(10, 0));
    }

    // Sends the request text as it is and reads the answer's head.
    void request(const std::string& text)
    {
        send(text);
        head = Tovra::Net::Testing::readRequestHeader(_socket);
    }
    // A well-formed opening request for that device port with the given authorization.
    void open(std::uint16_t devicePort, const std::string& authorization = basicAuthorization(USER, PASSWORD))
    {
        request("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Protocol: " + PROTOCOL +
                "\r\nX-Porthaul-RemotePort: " + std::to_string(devicePort) + "\r\nAuthorization: " + authorization +
                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                KEY + "\r\n\r\n");
    }
    int status() const { return std::stoi(head.substr(9, 3)); }
    std::string header(const std::string& name) const { return Tovra::Net::Testing::headerValue(head, name); }

    void send(const std::string& bytes) { _socket.sendBytes(bytes.data(), int(bytes.size())); }
    // A masked frame, as a client must send it.
    void sendFrame(int flags, const std::string& payload) { send(Tovra::Net::Testing::makeFrame(flags, payload, "k3y!")); }
    Tovra::Net::Testing::WireFrame readFrame() { return Tovra::Net::Testing::readFrame(_socket); }
    std::string readExactly(std::size_t n) { return Tovra::Net::Testing::readExactly(_socket, n); }
    // True when the relay sends nothing more and closes its side.
    bool endsWithoutMoreBytes()
    {
        char byte;
        try {
            return _socket.receiveBytes(&byte, 1) == 0;
        } catch (const Tovra::Exception&) {
            return true;   // a reset ends the connection as well
        }
    }
    Tovra::Net::StreamSocket& socket() { return _socket; }

    std::string head;

private:
    Tovra::Net::StreamSocket _socket;
};

// The status code of a close frame's payload.
inline int closeCode(const std::string& payload)
{
    if (payload.size() < 2) return -1;
    return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
}

} // namespace PorthaulTool::Testing

#include "Tovra/WebSocket.h"

#include "Tovra/Base64.h"
#include "Tovra/Exception.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"
#include "Tovra/RandomSource.h"
#include "Tovra/SHA1.h"
#include "Tovra/String.h"

#include <vector>

namespace Tovra::Net {

namespace {

SocketImpl* checkedWebSocketImpl(SocketImpl* pImpl)
{
    if (!dynamic_cast<WebSocketImpl*>(pImpl)) throw InvalidArgumentException("Cannot assign incompatible socket");
    return pImpl;
}

// A control frame carries at most 125 payload bytes (RFC 6455, section 5.5); two of them
// are the status code.
constexpr std::size_t MAX_CLOSE_MESSAGE = 123;

const std::string WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string createKey()
{
    unsigned char bytes[16];
    RandomSource::fill(bytes, sizeof bytes);
    return Base64::encode(bytes, sizeof bytes);
}

std::string computeAccept(const std::string& key)
{
    const SHA1::Digest digest = SHA1::digest(key + WEBSOCKET_GUID);
    return Base64::encode(digest.data(), digest.size());
}

[[noreturn]] void throwNoUpgrade(const HTTPResponse& response)
{
    switch (response.getStatus()) {
    case 401:
        throw WebSocketException("Not authorized", WebSocket::WS_ERR_UNAUTHORIZED);
    case 200:
        throw WebSocketException("The server does not understand the WebSocket protocol", WebSocket::WS_ERR_NO_HANDSHAKE);
    default:
        throw WebSocketException("Cannot upgrade to WebSocket connection", response.getReason(),
                                 WebSocket::WS_ERR_NO_HANDSHAKE);
    }
}

void checkUpgrade(const HTTPResponse& response, const std::string& key)
{
    if (!equalsIgnoreCase(response.get("Connection", ""), "Upgrade"))
        throw WebSocketException("No Connection: Upgrade header in handshake response", WebSocket::WS_ERR_NO_HANDSHAKE);
    if (!equalsIgnoreCase(response.get("Upgrade", ""), "websocket"))
        throw WebSocketException("No Upgrade: websocket header in handshake response", WebSocket::WS_ERR_NO_HANDSHAKE);
    if (response.get("Sec-WebSocket-Accept", "") != computeAccept(key)) {
        throw WebSocketException("Invalid or missing Sec-WebSocket-Accept header in handshake response",
                                 WebSocket::WS_ERR_HANDSHAKE_ACCEPT);
    }
}

// A plain session whose requests go through a proxy: opens the CONNECT tunnel and hands it
// to the session as its connection. While the guard lives the session's own proxy settings
// are set aside, so that the request inside the tunnel is an ordinary one: without them the
// session would also put the proxy credentials into it, in clear, for the target server to
// read. The destructor gives them back; a tunnel still attached then (a failed handshake) is
// closed first, because a reconnect of the session must go through the proxy again.
class ProxyTunnel {
public:
    explicit ProxyTunnel(HTTPClientSession& cs) : _cs(cs)
    {
        if (cs.getProxyHost().empty() || cs.secure() || cs.bypassProxy()) return;
        // A connection the session already has goes to the proxy itself; the tunnel replaces it.
        if (cs.connected()) cs.reset();
        StreamSocket tunnel = cs.proxyConnect();
        _saved = cs.getProxyConfig();
        _active = true;
        cs.setProxyConfig(ProxyConfig());
        cs.attachSocket(tunnel);
    }
    ProxyTunnel(const ProxyTunnel&) = delete;
    ProxyTunnel& operator=(const ProxyTunnel&) = delete;
    ~ProxyTunnel()
    {
        if (!_active) return;
        if (_cs.connected()) _cs.reset();
        _cs.setProxyConfig(_saved);
    }

private:
    HTTPClientSession& _cs;
    ProxyConfig _saved;
    bool _active = false;
};

WebSocketImpl* handshake(HTTPClientSession& cs, HTTPRequest& request, HTTPResponse& response)
{
    ProxyTunnel tunnel(cs);
    const std::string key = createKey();
    request.set("Connection", "Upgrade");
    request.set("Upgrade", "websocket");
    request.set("Sec-WebSocket-Version", "13");
    request.set("Sec-WebSocket-Key", key);
    request.setChunkedTransferEncoding(false);
    cs.setKeepAlive(true);
    cs.sendRequest(request);
    cs.receiveResponse(response);
    if (response.getStatus() != 101) throwNoUpgrade(response);
    checkUpgrade(response, key);

    StreamSocket socket = cs.detachSocket();
    Buffer<char> pending(0);
    cs.drainBuffer(pending);
    return new WebSocketImpl(static_cast<StreamSocketImpl*>(socket.impl()), pending, true);
}

} // namespace

WebSocket::WebSocket(HTTPClientSession& cs, HTTPRequest& request, HTTPResponse& response)
    : WebSocket(handshake(cs, request, response))
{
}

WebSocket::WebSocket(WebSocketImpl* pImpl) : StreamSocket(static_cast<SocketImpl*>(pImpl))
{
    // StreamSocket(SocketImpl*) added a reference of its own; drop the creator's.
    pImpl->release();
}

WebSocket::WebSocket(const Socket& socket) : StreamSocket(checkedWebSocketImpl(socket.impl())) {}

WebSocket& WebSocket::operator=(const Socket& socket)
{
    checkedWebSocketImpl(socket.impl());
    Socket::operator=(socket);
    return *this;
}

WebSocket::~WebSocket() = default;

int WebSocket::sendFrame(const void* buffer, int length, int flags)
{
    return _pImpl->sendBytes(buffer, length, flags | FRAME_OP_SETRAW);
}

int WebSocket::receiveFrame(void* buffer, int length, int& flags)
{
    const int n = _pImpl->receiveBytes(buffer, length);
    flags = wsImpl()->frameFlags();
    return n;
}

void WebSocket::shutdown(std::uint16_t statusCode, const std::string& statusMessage)
{
    if (statusMessage.size() > MAX_CLOSE_MESSAGE)
        throw InvalidArgumentException("WebSocket close message longer than 123 bytes");
    std::vector<char> payload(2 + statusMessage.size());
    payload[0] = static_cast<char>(statusCode >> 8);
    payload[1] = static_cast<char>(statusCode & 0xff);
    statusMessage.copy(payload.data() + 2, statusMessage.size());
    sendFrame(payload.data(), int(payload.size()), FRAME_CLOSE);
}

} // namespace Tovra::Net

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
    if (response.get("Sec-WebSocket-Accept", "") != WebSocket::acceptValue(key)) {
        throw WebSocketException("Invalid or missing Sec-WebSocket-Accept header in handshake response",
                                 WebSocket::WS_ERR_HANDSHAKE_ACCEPT);
    }
}

// A plain session that uses its proxy must reach the server through a CONNECT tunnel: sent
// to the proxy, the upgrade would not reach the server as one, and it would carry the proxy
// credentials. With tunnelling on, the session opens the tunnel itself, at the first connection
// and at every reconnection, so neither a retry nor a later request can go around the proxy,
// and it sends the request inside as to the server, without the proxy's headers.
void routeThroughTunnel(HTTPClientSession& cs)
{
    if (cs.secure() || cs.getProxyTunnel() || cs.getProxyHost().empty() || cs.bypassProxy()) return;
    // A connection the session already has goes to the proxy itself, not to the server.
    cs.reset();
    cs.setProxyTunnel(true);
}

WebSocketImpl* handshake(HTTPClientSession& cs, HTTPRequest& request, HTTPResponse& response)
{
    // Each receive restarts the receive timeout, so a server dripping its answer byte by
    // byte could keep the caller for ever: the opening as a whole gets one deadline.
    HTTPSession::Deadline deadline(cs, cs.getConnectionTimeout(), "Timed out opening the WebSocket connection");
    routeThroughTunnel(cs);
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
    // A cancel that came while the answer was checked must not hand out a connection.
    if (cs.cancelled()) throw ConnectionAbortedException("Connection aborted");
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

WebSocket WebSocket::serverSide(const StreamSocket& upgraded, const Buffer<char>& pending)
{
    auto* pStreamImpl = dynamic_cast<StreamSocketImpl*>(upgraded.impl());
    if (!pStreamImpl || dynamic_cast<WebSocketImpl*>(pStreamImpl)) throwIncompatible();
    return WebSocket(new WebSocketImpl(pStreamImpl, pending, false));
}

WebSocket::WebSocket(const Socket& socket) : StreamSocket(requireImpl<WebSocketImpl>(socket.impl())) {}

WebSocket& WebSocket::operator=(const Socket& socket)
{
    requireImpl<WebSocketImpl>(socket.impl());
    Socket::operator=(socket);
    return *this;
}

WebSocket::~WebSocket() = default;

int WebSocket::sendFrame(const void* buffer, int length, int flags)
{
    return _pImpl->sendBytes(buffer, length, flags | FRAME_OP_SETRAW);
}

int WebSocket::sendFrames(const void* buffer, int length, int maxPayload, int flags)
{
    return wsImpl()->sendFrames(buffer, length, maxPayload, flags);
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

void WebSocket::queueFrames(const void* buffer, int length, int maxPayload, int flags)
{
    wsImpl()->queueFrames(buffer, length, maxPayload, flags);
}

std::size_t WebSocket::flushQueue()
{
    return wsImpl()->flushQueue();
}

std::size_t WebSocket::queuedBytes() const
{
    return wsImpl()->queuedBytes();
}

int WebSocket::receiveAvailable()
{
    return wsImpl()->receiveAvailable();
}

int WebSocket::receiveBufferedFrame(void* buffer, int length, int& flags)
{
    return wsImpl()->receiveBufferedFrame(buffer, length, flags);
}

void WebSocket::setMaxPayloadSize(int size)
{
    wsImpl()->setMaxPayloadSize(size);
}

bool WebSocket::isValidCloseCode(unsigned code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

unsigned WebSocket::closeCode(const char* payload, int length)
{
    if (length <= 0) return WS_NO_STATUS;
    if (length == 1) return 0;
    return (unsigned(static_cast<unsigned char>(payload[0])) << 8) | static_cast<unsigned char>(payload[1]);
}

std::string WebSocket::acceptValue(const std::string& key)
{
    const SHA1::Digest digest = SHA1::digest(key + WEBSOCKET_GUID);
    return Base64::encode(digest.data(), digest.size());
}

} // namespace Tovra::Net

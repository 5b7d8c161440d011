// A client WebSocket (RFC 6455) over a connection that an HTTP client session upgraded.
//
// One sendFrame sends one unfragmented frame; one receiveFrame receives one frame into the
// caller's buffer. Control frames are neither answered nor generated: a ping is returned to the
// caller like any frame, and so are pong and close. Fragmented messages and extensions are not
// supported.
//
// A WebSocket is a handle: copies share one WebSocketImpl, which lives as long as any copy.
// There is no lock: callers that share a WebSocket between threads serialise sends among
// themselves and receives among themselves. Frames may wait in the implementation's receive
// buffer where polling the native handle does not see them: check available() before polling
// (see WebSocketImpl.h).
#pragma once

#include "Tovra/StreamSocket.h"
#include "Tovra/WebSocketImpl.h"

#include <cstdint>
#include <string>

namespace Tovra::Net {

class HTTPClientSession;
class HTTPRequest;
class HTTPResponse;

class WebSocket : public StreamSocket {
public:
    // Bits of a frame's first header byte.
    enum FrameFlags {
        FRAME_FLAG_FIN = 0x80,
        FRAME_FLAG_RSV1 = 0x40,
        FRAME_FLAG_RSV2 = 0x20,
        FRAME_FLAG_RSV3 = 0x10,
    };
    // The opcode is the first header byte masked with FRAME_OP_BITMASK.
    enum FrameOpcodes {
        FRAME_OP_CONT = 0x00,
        FRAME_OP_TEXT = 0x01,
        FRAME_OP_BINARY = 0x02,
        FRAME_OP_CLOSE = 0x08,
        FRAME_OP_PING = 0x09,
        FRAME_OP_PONG = 0x0a,
        FRAME_OP_BITMASK = 0x0f,
        // Added by sendFrame so that flags 0 reach the wire as 0 (see WebSocketImpl::sendBytes).
        FRAME_OP_SETRAW = 0x100,
    };
    // Complete first header bytes of final frames.
    enum SendFlags {
        FRAME_TEXT = 0x81,
        FRAME_BINARY = 0x82,
        FRAME_CLOSE = 0x88,
        FRAME_PING = 0x89,
        FRAME_PONG = 0x8a,
    };
    // Status codes of a close frame (RFC 6455, section 7.4.1).
    enum StatusCodes {
        WS_NORMAL_CLOSE = 1000,
        WS_ENDPOINT_GOING_AWAY = 1001,
        WS_PROTOCOL_ERROR = 1002,
        WS_PAYLOAD_NOT_ACCEPTABLE = 1003,
        WS_MALFORMED_PAYLOAD = 1007,
        WS_POLICY_VIOLATION = 1008,
        WS_PAYLOAD_TOO_BIG = 1009,
        WS_EXTENSION_REQUIRED = 1010,
        WS_UNEXPECTED_CONDITION = 1011,
        // Never sent: what a close frame without a status code means to its receiver.
        WS_NO_STATUS = 1005,
    };
    // The codes of WebSocketException.
    enum ErrorCodes {
        WS_ERR_NO_HANDSHAKE = 1,
        WS_ERR_HANDSHAKE_ACCEPT = 5,
        WS_ERR_UNAUTHORIZED = 6,
        WS_ERR_PAYLOAD_TOO_BIG = 10,
        WS_ERR_INCOMPLETE_FRAME = 11,
        WS_ERR_UNMASKED_FRAME = 12,
        WS_ERR_MASKED_FRAME = 13,
        WS_ERR_BAD_CONTROL_FRAME = 14,
    };

    // Performs the client handshake over the session's connection (through a tunnel of the
    // session's proxy when the session is plain HTTP, has a proxy host and does not bypass it):
    // adds the upgrade headers to request (the caller's method, target and other headers stay),
    // sends it, fills response with the answer and takes the connection over from the session,
    // together with any bytes the session had read beyond the response. Throws
    // WebSocketException: code 6 "Not authorized" for 401; code 1 "The server does not
    // understand the WebSocket protocol" for 200; code 1 "Cannot upgrade to WebSocket
    // connection" (with ": " and the reason phrase when there is one) for any other status but
    // 101; for 101, code 1 when "Connection" is not "Upgrade" or "Upgrade" not "websocket"
    // (ignoring case, each as a whole value) and code 5 for a wrong "Sec-WebSocket-Accept".
    // Exceptions of the session pass through. The whole opening (connect, a proxy tunnel,
    // sending the request and reading the response header) keeps within the session's
    // connection timeout, each wait within the time left: TimeoutException "Timed out opening
    // the WebSocket connection" when it runs out. HTTPSession::cancel from another thread
    // aborts the opening (ConnectionAbortedException); a cancel after the constructor has
    // returned leaves the WebSocket alone. After a failure the connection stays with the session. A plain session that uses its proxy is switched to tunnelling first
    // (HTTPClientSession::setProxyTunnel; a connection it had to the proxy is closed): the
    // request then travels through a CONNECT tunnel as to the server itself, without the proxy
    // credentials, and the session stays in that mode, so every reconnection opens a new tunnel.
    WebSocket(HTTPClientSession& cs, HTTPRequest& request, HTTPResponse& response);
    // The server end of a connection whose upgrade the caller has already answered with 101:
    // sends unmasked frames and refuses unmasked ones. pending holds the bytes the caller read
    // beyond the request; they are the first bytes received. The socket must be a connected
    // stream socket.
    static WebSocket serverSide(const StreamSocket& upgraded, const Buffer<char>& pending);
    // Shares the socket's implementation when it is a WebSocketImpl; otherwise
    // InvalidArgumentException "Cannot assign incompatible socket".
    WebSocket(const Socket& socket);
    WebSocket& operator=(const Socket& socket);
    WebSocket(const WebSocket& other) = default;
    WebSocket& operator=(const WebSocket& other) = default;
    ~WebSocket() override;

    // Sends one frame whose first header byte is flags (low 8 bits, sent as they are, also 0)
    // and whose payload is the length bytes at buffer (not read when length is 0). Returns
    // length. The socket's exceptions pass through.
    int sendFrame(const void* buffer, int length, int flags = FRAME_BINARY);
    // Sends the length bytes at buffer as frames of at most maxPayload bytes each (all with the
    // first header byte flags) in one write. See WebSocketImpl::sendFrames.
    int sendFrames(const void* buffer, int length, int maxPayload, int flags = FRAME_BINARY);
    // True when receiveFrame can return a whole frame without reading from the network.
    bool frameBuffered() const { return wsImpl()->frameBuffered(); }
    // Whether the TLS engine underneath holds input that a poll of the handle would not report.
    bool inputBuffered() const { return wsImpl()->inputBuffered(); }
    // Receives one frame into buffer (at most length bytes) and stores its first header byte in
    // flags. Returns the payload length: 0 with flags 0 when the peer closed the connection
    // before a frame began, 0 with the frame's flags for an empty payload. Throws
    // WebSocketException code 10 when the payload does not fit (the connection is then
    // unusable) and code 11 when the connection ends inside a frame.
    int receiveFrame(void* buffer, int length, int& flags);
    // Sends one close frame: the status code in network byte order, then the message bytes.
    // Neither waits for the peer's close frame nor closes the socket. (shutdown() without
    // arguments is the stream socket's: it shuts down both directions of the connection.)
    void shutdown(std::uint16_t statusCode, const std::string& statusMessage = std::string());
    using StreamSocket::shutdown;

    // Non-blocking framed I/O for an event loop; see WebSocketImpl.h for the contract.
    void queueFrames(const void* buffer, int length, int maxPayload, int flags = FRAME_BINARY);
    std::size_t flushQueue();
    std::size_t queuedBytes() const;
    int receiveAvailable();
    int receiveBufferedFrame(void* buffer, int length, int& flags);
    void setMaxPayloadSize(int size);

    // The "Sec-WebSocket-Accept" value that answers a "Sec-WebSocket-Key": the Base64 of the
    // SHA-1 of the key followed by the protocol's GUID.
    static std::string acceptValue(const std::string& key);
    // The header of an unmasked frame (as a server sends it) with that first byte and payload
    // length, in the shortest length form.
    static std::string frameHeader(int flags, std::uint64_t payloadLength);

    // Whether a peer may send this status code in a close frame (RFC 6455, section 7.4): 1000
    // to 1003, 1007 to 1014, and 3000 to 4999. 1005 and 1006 only exist inside endpoints.
    static bool isValidCloseCode(unsigned code);
    // The status code of a received close frame's payload: 1005 (no status) for an empty
    // payload, 0 for a payload of one byte (which no valid frame has).
    static unsigned closeCode(const char* payload, int length);

private:
    // Takes over the creator's reference to pImpl.
    explicit WebSocket(WebSocketImpl* pImpl);
    WebSocketImpl* wsImpl() const { return static_cast<WebSocketImpl*>(impl()); }
};

} // namespace Tovra::Net

// The socket implementation behind a WebSocket: RFC 6455 framing over a connected stream
// socket (plain TCP or TLS), for either end: the client masks every frame it sends; the server
// side sends unmasked frames and refuses unmasked ones (RFC 6455, section 5.1).
//
// Ownership: the implementation holds a reference to the underlying StreamSocketImpl and does
// all reading and writing through it. It carries the same native handle as the underlying
// socket, so that the socket can be polled and given options like any other, but it never
// closes that handle itself: close() closes the underlying socket, and destroying the
// implementation only drops its reference (the last reference closes the connection).
//
// Read-ahead: receiving may take more bytes from the underlying socket than the current frame
// needs (one receive can bring several frames); they wait in the receive buffer, together with
// the bytes handed over at construction, and are delivered before anything else. available()
// counts them. A caller that polls the native handle must therefore check available() first:
// a frame sitting in the receive buffer does not make the handle readable.
//
// Threads: the blocking operations have no lock of their own. Sending and receiving keep separate
// state, so one thread may send while another receives as far as the underlying socket allows (a
// TLS socket may not); two threads must never send, or receive, at the same time on one
// implementation.
//
// Non-blocking framed I/O (queueFrames, flushQueue, receiveAvailable, receiveBufferedFrame) is
// for an event loop over a socket switched to non-blocking mode, and is the only way such a loop
// touches the connection. Frames are queued whole and written as far as the connection takes
// them; what it did not take stays queued and is offered again unchanged at the next flush (a TLS
// stream may require the same bytes again). A frame is only ever taken from the receive buffer
// once it has arrived whole, so a peer that sends a frame a byte at a time never holds a thread.
// queueFrames, flushQueue and receiveAvailable may be called from any threads at once: a lock
// inside serialises every call on the underlying socket, so a receive never overlaps a send (a
// TLS engine cannot read and write at the same moment). receiveBufferedFrame and
// receiveAvailable belong to one receiving thread at a time. The two kinds must not be mixed on
// one connection while both are in use.
#pragma once

#include "Tovra/Buffer.h"
#include "Tovra/ByteQueue.h"
#include "Tovra/StreamSocketImpl.h"

#include <array>
#include <climits>
#include <mutex>
#include <cstddef>
#include <vector>

namespace Tovra::Net {

class WebSocketImpl : public StreamSocketImpl {
public:
    // pStreamSocketImpl must be connected; the implementation adds a reference of its own.
    // The bytes of buffer (those read beyond the handshake response) are copied and are the
    // first bytes received. mustMaskPayload: every frame sent is masked (client side).
    WebSocketImpl(StreamSocketImpl* pStreamSocketImpl, const Buffer<char>& buffer, bool mustMaskPayload);

    // Sends one frame: first header byte = flags (low 8 bits; 0 means 0x82, final binary),
    // payload = length bytes at buffer (not read when length is 0), masked with a fresh
    // unpredictable key when masking is on. One send on the underlying socket per frame.
    // Returns length. InvalidArgumentException for a negative length; WebSocketException
    // code 10 "Payload too big" when the frame cannot be sent in one piece (length beyond
    // INT_MAX - 14). The underlying socket's exceptions pass through.
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    // Sends length bytes at buffer as consecutive frames of at most maxPayload bytes each,
    // every one with the first header byte flags, in one send on the underlying socket (a
    // length of 0 sends one empty frame). Returns length. Same exceptions as sendBytes, and
    // InvalidArgumentException for maxPayload < 1.
    int sendFrames(const void* buffer, int length, int maxPayload, int flags);
    // Writes the frames sendFrames would send (masked on the client side) into out, replacing
    // its content, without sending anything. Same exceptions as sendFrames.
    void buildFrames(const void* buffer, int length, int maxPayload, int flags, std::vector<char>& out);

    // Appends the frames sendFrames would send to the send queue, sending nothing. The queue
    // has no bound of its own: the caller stops queuing when queuedBytes() is above its limit.
    // Same exceptions as sendFrames.
    void queueFrames(const void* buffer, int length, int maxPayload, int flags);
    // Writes as much of the send queue as the connection takes now, without waiting (the
    // socket must be non-blocking), and returns the number of bytes still queued. The
    // socket's exceptions pass through.
    std::size_t flushQueue();
    std::size_t queuedBytes() const;
    // Reads what has arrived into the receive buffer, without waiting, as far as the buffer has
    // room (it grows to hold one whole frame of up to maxPayloadSize()). Returns the number of
    // bytes read, 0 when the peer ended the stream, or a negative number when nothing has
    // arrived or the buffer is full of whole frames not yet taken. The socket's exceptions pass
    // through; WebSocketException when a buffered frame header breaks the protocol (as
    // receiveBufferedFrame).
    int receiveAvailable();
    // Takes the next whole frame from the receive buffer without reading from the network:
    // copies its payload (unmasked) into buffer, stores its first header byte in flags and
    // returns the payload length; returns a negative number when no whole frame is buffered.
    // WebSocketException as receiveBytes, and for frames the protocol forbids: code 13 for a
    // masked frame received by a client, code 14 for a control frame that is fragmented or
    // carries more than 125 bytes.
    int receiveBufferedFrame(void* buffer, int length, int& flags);
    // Frames with a larger payload are refused ("Payload too big", code 10).
    void setMaxPayloadSize(int size);
    // True when a whole frame waits in the receive buffer, so that receiving it needs no read
    // of the underlying socket.
    bool frameBuffered() const;
    // Receives one frame into buffer (at most length bytes) and returns its payload length;
    // frameFlags() gives its first header byte. Returns 0 (or the underlying socket's negative
    // count in non-blocking mode) with frame flags 0 when the stream ends before a frame begins;
    // 0 with the frame's flags for an empty payload. WebSocketException code 10 "Payload too
    // big" above maxPayloadSize(), code 10 "Insufficient buffer for payload size <n>" when the
    // payload does not fit (the payload is left unread, so the connection cannot be used any
    // more), code 11 "Incomplete frame received" when the stream ends inside a frame.
    int receiveBytes(void* buffer, int length, int flags = 0) override;
    // Receives one frame and appends its payload to buffer, growing it as the payload arrives.
    // When no byte is buffered, first waits up to timeout for the socket to become readable and
    // returns 0 when it does not. A buffer that does not own its storage is refused before
    // anything is read, with InvalidAccessException "Cannot resize buffer which does not own
    // its storage.". Otherwise as receiveBytes above, without the buffer-size limit.
    int receiveBytes(Buffer<char>& buffer, int flags = 0, const Timespan& timeout = Timespan(100000)) override;
    // Unconsumed bytes of the receive buffer plus the underlying socket's available().
    int available() override;
    // The underlying socket's inputBuffered() (the receive buffer is frameBuffered's business).
    bool inputBuffered() override;
    // Closes the underlying socket, then forgets the shared handle.
    void close() override;

    // Forwarded to the underlying socket (a TLS socket decides itself what shutting down means).
    void shutdownReceive() override;
    void shutdownSend() override;
    void shutdown() override;
    void setSendTimeout(const Timespan& timeout) override;
    Timespan getSendTimeout() override;
    void setReceiveTimeout(const Timespan& timeout) override;
    Timespan getReceiveTimeout() override;
    // The underlying socket keeps the blocking flag that its own send and receive rely on.
    void setBlocking(bool flag) override;
    bool getBlocking() const override;
    bool secure() const override;

    // A WebSocket is connected once and for all by its handshake and never listens: these throw
    // InvalidAccessException ("Cannot connect() a WebSocketImpl" and so on).
    StreamSocketImpl* acceptConnection(SocketAddress& clientAddr) override;
    void connect(const SocketAddress& address) override;
    void connect(const SocketAddress& address, const Timespan& timeout) override;
    void connectNB(const SocketAddress& address) override;
    void bind(const SocketAddress& address, bool reuseAddress, bool reusePort) override;
    void bind(const SocketAddress& address, bool reuseAddress = false) override;
    void bind6(const SocketAddress& address, bool reuseAddress, bool reusePort, bool ipV6Only) override;
    void bind6(const SocketAddress& address, bool reuseAddress = false, bool ipV6Only = false) override;
    void listen(int backlog = 64) override;
    int sendTo(const SocketBufVec& buffers, const SocketAddress& address, int flags = 0) override;
    int sendTo(const void* buffer, int length, const SocketAddress& address, int flags = 0) override;
    int receiveFrom(SocketBufVec& buffers, SocketAddress& address, int flags = 0) override;
    int receiveFrom(void* buffer, int length, SocketAddress& address, int flags = 0) override;
    void sendUrgent(unsigned char data) override;
    // Scatter/gather transfers would bypass the framing: refused like the operations above.
    int sendBytes(const SocketBufVec& buffers, int flags = 0) override;
    int receiveBytes(SocketBufVec& buffers, int flags = 0) override;

    // First header byte of the last frame received; 0 before any or when the stream ended.
    int frameFlags() const { return _frameFlags; }
    bool mustMaskPayload() const { return _mustMaskPayload; }
    int maxPayloadSize() const { return _maxPayloadSize; }

protected:
    ~WebSocketImpl() override;

private:
    struct FrameHeader {
        long long payloadLength = 0;
        bool masked = false;
        unsigned char maskKey[4] = {};
    };

    // Reads the header of the next frame. Returns the result of the first read when the
    // stream ends (or would block) before the frame's first byte, else 1.
    int receiveHeader(FrameHeader& header);
    // Refuses a header the protocol or the payload limit forbids.
    void checkHeader(int flags, const FrameHeader& header) const;
    // Parses the header at the start of the buffered bytes as far as it has arrived; false when
    // not even its first two bytes have. headerLength is 0 while the header is incomplete, and
    // payloadLength -1 while unknown.
    bool parseBufferedHeader(int& flags, FrameHeader& header, std::size_t& headerLength) const;
    // Appends the frames of sendFrames to out.
    void appendFrames(const void* buffer, int length, int maxPayload, int flags, std::vector<char>& out);
    // Writes one frame (header, masking key when masking, payload) at out, which has room for
    // it (length + 14 bytes); returns its size.
    std::size_t writeFrame(char* out, const char* payload, std::size_t length, int flags);
    // Reads exactly n bytes. Returns the first read's result when it is 0 or less; once a
    // byte is read, a further result of 0 or less is an incomplete frame.
    int receiveNBytes(void* buffer, int n);
    // Like receiveNBytes, but a frame has already begun: any end is an incomplete frame.
    void receiveFrameBytes(void* buffer, int n);
    // At most n bytes, from the receive buffer first, else one read of the underlying socket.
    int receiveSomeBytes(char* buffer, int n);
    int bufferedBytes() const { return int(_buffer.size()) - _bufferOffset; }
    void nextMaskKey(unsigned char key[4]);

    AutoPtr<StreamSocketImpl> _pStreamSocketImpl;
    int _maxPayloadSize = INT_MAX;
    Buffer<char> _buffer;
    int _bufferOffset = 0;
    int _frameFlags = 0;
    bool _mustMaskPayload;
    std::vector<char> _sendBuffer;
    // Non-blocking I/O: the send queue under _sendMutex; _ioMutex around every call on the
    // underlying socket. Lock order: send, then io.
    ByteQueue _queue;
    mutable std::mutex _sendMutex;
    std::mutex _ioMutex;
};

} // namespace Tovra::Net

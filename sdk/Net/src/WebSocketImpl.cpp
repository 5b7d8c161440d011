#include "Tovra/WebSocketImpl.h"

#include "Tovra/NetException.h"
#include "Tovra/RandomSource.h"
#include "Tovra/WebSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tovra::Net {

namespace {

// Many tunnel frames (2048 bytes of payload each) per receive: each receive costs a system call
// (several under Wine), far more than the copy. Only the pages a connection fills become
// resident, so an idle tunnel costs little of it.
constexpr int READ_AHEAD_SIZE = 128 * 1024;
// Payload reads of at least this size go straight into the caller's memory.
constexpr int DIRECT_READ_SIZE = READ_AHEAD_SIZE;
// The send buffer is kept between frames up to this size; larger frames use a temporary one.
constexpr std::size_t KEPT_SEND_BUFFER_SIZE = 65536 + 14;
// The longest frame header: first byte, length byte, 8 length bytes, masking key.
constexpr std::size_t MAX_HEADER_SIZE = 14;
// Appending a frame to a growable buffer grows it at most this much ahead of the bytes that
// actually arrived, so a length announced by the peer cannot reserve memory by itself.
constexpr int GROW_STEP = 65536;

// Copies n bytes from in to out XORed with the 4-byte key, starting at key byte (offset % 4);
// in and out may be the same. One pass over the data, 16 bytes at a time: the key repeated in
// memory order masks any run of bytes that starts at the key's first byte, whatever the byte
// order of the machine. Every frame of a tunnel goes through here once on each end, so a copy
// followed by a second pass for the mask would cost one more trip through memory per byte.
void copyMasked(char* out, const char* in, std::size_t n, const unsigned char key[4], std::size_t offset)
{
    unsigned char k[16];
    for (int i = 0; i < 16; ++i) k[i] = key[(offset + std::size_t(i)) % 4];
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(v, word));
    }
#else
    std::uint64_t word;
    std::memcpy(&word, k, 8);
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, in + i, 8);
        v ^= word;
        std::memcpy(out + i, &v, 8);
    }
#endif
    for (; i < n; ++i) out[i] = char(in[i] ^ k[i % 16]);
}

void applyMask(char* data, std::size_t n, const unsigned char key[4], std::size_t offset)
{
    copyMasked(data, data, n, key, offset);
}

// Writes the header, without the masking key, and returns its length.
std::size_t writeHeader(unsigned char* p, int flags, std::uint64_t length, bool masked)
{
    const unsigned char maskBit = masked ? 0x80 : 0x00;
    p[0] = static_cast<unsigned char>(flags & 0xff);
    if (length < 126) {
        p[1] = static_cast<unsigned char>(maskBit | length);
        return 2;
    }
    if (length <= 0xffff) {
        p[1] = maskBit | 126;
        p[2] = static_cast<unsigned char>(length >> 8);
        p[3] = static_cast<unsigned char>(length);
        return 4;
    }
    p[1] = maskBit | 127;
    for (int i = 0; i < 8; ++i) p[2 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
    return 10;
}

[[noreturn]] void throwIncomplete()
{
    throw WebSocketException("Incomplete frame received", WebSocket::WS_ERR_INCOMPLETE_FRAME);
}

[[noreturn]] void throwRefused(const char* what)
{
    throw InvalidAccessException(std::string(what));
}

} // namespace

WebSocketImpl::WebSocketImpl(StreamSocketImpl* pStreamSocketImpl, const Buffer<char>& buffer, bool mustMaskPayload)
    : _pStreamSocketImpl(pStreamSocketImpl, true),
      _buffer(std::max<std::size_t>(READ_AHEAD_SIZE, buffer.size())),
      _mustMaskPayload(mustMaskPayload)
{
    tovra_check_ptr(pStreamSocketImpl);
    std::copy(buffer.begin(), buffer.end(), _buffer.begin());
    _buffer.resize(buffer.size());
    // Share the connection's handle for polling and options; the destructor forgets it again.
    reset(pStreamSocketImpl->sockfd());
}

WebSocketImpl::~WebSocketImpl()
{
    // The handle belongs to the underlying socket; the base destructor must not close it.
    reset();
}

int WebSocketImpl::sendBytes(const void* buffer, int length, int flags)
{
    if (length < 0) throw InvalidArgumentException("Negative WebSocket frame length");
    if (length > INT_MAX - 14) throw WebSocketException("Payload too big", WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    const std::size_t maxTotal = std::size_t(length) + 14;
    std::vector<char> large;
    std::vector<char>& frame = maxTotal <= KEPT_SEND_BUFFER_SIZE ? _sendBuffer : large;
    if (frame.size() < maxTotal) frame.resize(maxTotal);
    const std::size_t end = writeFrame(frame.data(), static_cast<const char*>(buffer), std::size_t(length),
                                        flags == 0 ? int(WebSocket::FRAME_BINARY) : flags);
    _pStreamSocketImpl->sendBytes(frame.data(), int(end));
    return length;
}

int WebSocketImpl::sendFrames(const void* buffer, int length, int maxPayload, int flags)
{
    buildFrames(buffer, length, maxPayload, flags, _sendBuffer);
    _pStreamSocketImpl->sendBytes(_sendBuffer.data(), int(_sendBuffer.size()));
    if (_sendBuffer.capacity() > KEPT_SEND_BUFFER_SIZE) std::vector<char>().swap(_sendBuffer);
    return length;
}

void WebSocketImpl::buildFrames(const void* buffer, int length, int maxPayload, int flags, std::vector<char>& out)
{
    out.clear();
    appendFrames(buffer, length, maxPayload, flags, out);
}

void WebSocketImpl::appendFrames(const void* buffer, int length, int maxPayload, int flags, std::vector<char>& out)
{
    if (length < 0) throw InvalidArgumentException("Negative WebSocket frame length");
    if (maxPayload < 1) throw InvalidArgumentException("WebSocket frame payload limit must be positive");
    const std::size_t frames = length == 0 ? 1 : (std::size_t(length) + std::size_t(maxPayload) - 1) / std::size_t(maxPayload);
    const std::size_t maxTotal = std::size_t(length) + 14 * frames;
    if (maxTotal > std::size_t(INT_MAX)) throw WebSocketException("Payload too big", WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    const std::size_t start = out.size();
    out.resize(start + maxTotal);
    const char* p = static_cast<const char*>(buffer);
    std::size_t end = start;
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(std::size_t(length) - offset, std::size_t(maxPayload));
        end += writeFrame(out.data() + end, p + offset, n, flags & 0xff);
        offset += n;
    } while (offset < std::size_t(length));
    out.resize(end);
}

std::size_t WebSocketImpl::writeFrame(char* out, const char* payload, std::size_t length, int flags)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(out);
    std::size_t headerLength = writeHeader(p, flags, std::uint64_t(length), _mustMaskPayload);
    if (!_mustMaskPayload) {
        if (length > 0) std::memcpy(out + headerLength, payload, length);
        return headerLength + length;
    }
    nextMaskKey(p + headerLength);
    copyMasked(out + headerLength + 4, payload, length, p + headerLength, 0);
    return headerLength + 4 + length;
}

bool WebSocketImpl::frameBuffered() const
{
    int flags = 0;
    FrameHeader header;
    std::size_t headerLength = 0;
    if (!parseBufferedHeader(flags, header, headerLength) || headerLength == 0) return false;
    return std::uint64_t(bufferedBytes()) - headerLength >= std::uint64_t(header.payloadLength);
}

bool WebSocketImpl::parseBufferedHeader(int& flags, FrameHeader& header, std::size_t& headerLength) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(_buffer.begin() + _bufferOffset);
    const std::size_t n = std::size_t(bufferedBytes());
    headerLength = 0;
    if (n < 2) return false;
    flags = p[0];
    header.masked = (p[1] & 0x80) != 0;
    const int lengthCode = p[1] & 0x7f;
    std::size_t length = 2;
    header.payloadLength = lengthCode < 126 ? lengthCode : -1;
    if (lengthCode >= 126) {
        const std::size_t ext = lengthCode == 126 ? 2 : 8;
        if (n < 2 + ext) return true;
        std::uint64_t payloadLength = 0;
        for (std::size_t i = 0; i < ext; ++i) payloadLength = (payloadLength << 8) | p[2 + i];
        // A length beyond any buffer is refused by checkHeader; clamp so that it cannot wrap.
        header.payloadLength = payloadLength > std::uint64_t(INT_MAX) ? (long long)INT_MAX + 1 : (long long)payloadLength;
        length += ext;
    }
    if (header.masked) {
        if (n < length + 4) return true;
        std::memcpy(header.maskKey, p + length, 4);
        length += 4;
    }
    headerLength = length;
    return true;
}

void WebSocketImpl::checkHeader(int flags, const FrameHeader& header) const
{
    if (header.payloadLength > _maxPayloadSize) throw WebSocketException("Payload too big", WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    if (!header.masked && !_mustMaskPayload) {
        // A server must not accept unmasked frames: masking is what keeps a client's payload
        // from being read as requests by intermediaries.
        throw WebSocketException("Unmasked frame received", WebSocket::WS_ERR_UNMASKED_FRAME);
    }
    if (header.masked && _mustMaskPayload) {
        // A client must fail the connection on a masked frame (RFC 6455, section 5.1).
        throw WebSocketException("Masked frame received", WebSocket::WS_ERR_MASKED_FRAME);
    }
    // Control frames are small and never fragmented (RFC 6455, section 5.5).
    if ((flags & 0x08) && (header.payloadLength > 125 || !(flags & WebSocket::FRAME_FLAG_FIN)))
        throw WebSocketException("Invalid control frame received", WebSocket::WS_ERR_BAD_CONTROL_FRAME);
}

void WebSocketImpl::nextMaskKey(unsigned char key[4])
{
    // The keys must be unpredictable, not tied to a connection: one pool per sending thread
    // keeps the calls into the system's source rare (each one a system call) and costs an idle
    // connection nothing.
    struct KeyPool {
        std::array<unsigned char, 4096> bytes;
        std::size_t offset = sizeof bytes;
    };
    thread_local KeyPool pool;
    if (pool.offset + 4 > pool.bytes.size()) {
        RandomSource::fill(pool.bytes.data(), pool.bytes.size());
        pool.offset = 0;
    }
    std::memcpy(key, pool.bytes.data() + pool.offset, 4);
    pool.offset += 4;
}

int WebSocketImpl::receiveHeader(FrameHeader& header)
{
    _frameFlags = 0;
    unsigned char head[2];
    const int n = receiveNBytes(head, 2);
    if (n <= 0) return n;
    // From here on a frame has begun: an end of the stream before its last byte is an
    // incomplete frame, not a clean close.
    _frameFlags = head[0];
    header.masked = (head[1] & 0x80) != 0;
    const int lengthCode = head[1] & 0x7f;
    if (lengthCode < 126) {
        header.payloadLength = lengthCode;
    } else {
        unsigned char ext[8];
        const int extLength = lengthCode == 126 ? 2 : 8;
        receiveFrameBytes(ext, extLength);
        std::uint64_t length = 0;
        for (int i = 0; i < extLength; ++i) length = (length << 8) | ext[i];
        if (length > std::uint64_t(_maxPayloadSize))
            throw WebSocketException("Payload too big", WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
        header.payloadLength = static_cast<long long>(length);
    }
    checkHeader(_frameFlags, header);
    if (header.masked) receiveFrameBytes(header.maskKey, 4);
    return 1;
}

int WebSocketImpl::receiveBytes(void* buffer, int length, int)
{
    FrameHeader header;
    const int n = receiveHeader(header);
    if (n <= 0) return n;
    if (header.payloadLength == 0) return 0;
    if (header.payloadLength > length) {
        throw WebSocketException("Insufficient buffer for payload size " + std::to_string(header.payloadLength),
                                 WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    }
    const int payloadLength = static_cast<int>(header.payloadLength);
    receiveFrameBytes(buffer, payloadLength);
    if (header.masked) applyMask(static_cast<char*>(buffer), std::size_t(payloadLength), header.maskKey, 0);
    return payloadLength;
}

int WebSocketImpl::receiveBytes(Buffer<char>& buffer, int, const Timespan& timeout)
{
    if (!buffer.ownsMemory()) throw InvalidAccessException("Cannot resize buffer which does not own its storage.");
    if (bufferedBytes() == 0 && !_pStreamSocketImpl->poll(timeout, SELECT_READ)) {
        _frameFlags = 0;
        return 0;
    }
    FrameHeader header;
    const int n = receiveHeader(header);
    if (n <= 0) return n;
    const int payloadLength = static_cast<int>(header.payloadLength);
    const std::size_t start = buffer.size();
    int received = 0;
    while (received < payloadLength) {
        const int chunk = std::min(payloadLength - received, GROW_STEP);
        buffer.resize(start + std::size_t(received) + std::size_t(chunk));
        receiveFrameBytes(buffer.begin() + start + received, chunk);
        received += chunk;
    }
    if (header.masked) applyMask(buffer.begin() + start, std::size_t(payloadLength), header.maskKey, 0);
    return payloadLength;
}

int WebSocketImpl::receiveNBytes(void* buffer, int n)
{
    char* p = static_cast<char*>(buffer);
    const int first = receiveSomeBytes(p, n);
    if (first <= 0) return first;
    if (first < n) receiveFrameBytes(p + first, n - first);
    return n;
}

void WebSocketImpl::receiveFrameBytes(void* buffer, int n)
{
    char* p = static_cast<char*>(buffer);
    for (int received = 0; received < n;) {
        const int r = receiveSomeBytes(p + received, n - received);
        if (r <= 0) throwIncomplete();
        received += r;
    }
}

int WebSocketImpl::receiveSomeBytes(char* buffer, int n)
{
    if (bufferedBytes() == 0) {
        _bufferOffset = 0;
        _buffer.resize(0);
        if (n >= DIRECT_READ_SIZE) return _pStreamSocketImpl->receiveBytes(buffer, n);
        const int r = _pStreamSocketImpl->receiveBytes(_buffer.begin(), int(_buffer.capacity()));
        if (r <= 0) return r;
        _buffer.resize(std::size_t(r));
    }
    const int k = std::min(n, bufferedBytes());
    std::memcpy(buffer, _buffer.begin() + _bufferOffset, std::size_t(k));
    _bufferOffset += k;
    return k;
}

void WebSocketImpl::queueFrames(const void* buffer, int length, int maxPayload, int flags)
{
    if (length < 0) throw InvalidArgumentException("Negative WebSocket frame length");
    if (maxPayload < 1) throw InvalidArgumentException("WebSocket frame payload limit must be positive");
    std::lock_guard<std::mutex> lock(_sendMutex);
    if (std::size_t(maxPayload) + MAX_HEADER_SIZE > ByteQueue::CHUNK_SIZE) {
        // Frames that do not fit a chunk are built apart and copied in.
        std::vector<char> frames;
        appendFrames(buffer, length, maxPayload, flags, frames);
        _queue.append(frames.data(), frames.size());
        return;
    }
    // Each frame is written straight into the queue.
    const char* p = static_cast<const char*>(buffer);
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(std::size_t(length) - offset, std::size_t(maxPayload));
        _queue.commit(writeFrame(_queue.reserve(n + MAX_HEADER_SIZE), p + offset, n, flags & 0xff));
        offset += n;
    } while (offset < std::size_t(length));
}

std::size_t WebSocketImpl::flushQueue()
{
    std::lock_guard<std::mutex> lock(_sendMutex);
    // Several chunks in one gathering send: each send is a system call (several under Wine).
    return _queue.flushPieces([this](const ByteQueue::Piece* pieces, int count) {
        std::lock_guard<std::mutex> io(_ioMutex);
        return _pStreamSocketImpl->sendPieces(pieces, count);
    });
}

std::size_t WebSocketImpl::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(_sendMutex);
    return _queue.size();
}

int WebSocketImpl::receiveAvailable()
{
    if (_bufferOffset > 0) {
        const int n = bufferedBytes();
        std::memmove(_buffer.begin(), _buffer.begin() + _bufferOffset, std::size_t(n));
        _buffer.resize(std::size_t(n));
        _bufferOffset = 0;
    }
    // A frame that has begun but does not fit gets the room it needs, within the payload limit.
    int flags = 0;
    FrameHeader header;
    std::size_t headerLength = 0;
    if (parseBufferedHeader(flags, header, headerLength)) {
        checkHeader(flags, header);
        if (headerLength > 0) {
            const std::size_t whole = headerLength + std::size_t(header.payloadLength);
            if (whole > _buffer.capacity()) _buffer.setCapacity(whole);
        }
    }
    const std::size_t room = _buffer.capacity() - _buffer.size();
    if (room == 0) return -1;
    const std::size_t size = _buffer.size();
    int r;
    {
        std::lock_guard<std::mutex> io(_ioMutex);
        r = _pStreamSocketImpl->receiveBytes(_buffer.begin() + size, int(std::min<std::size_t>(room, INT_MAX)));
    }
    if (r > 0) {
        _buffer.resize(size + std::size_t(r));
        // A header that breaks the rules is refused as soon as it is seen, not once its frame
        // is complete (which may never happen).
        if (parseBufferedHeader(flags, header, headerLength)) checkHeader(flags, header);
    }
    return r;
}

int WebSocketImpl::receiveBufferedFrame(void* buffer, int length, int& flags)
{
    FrameHeader header;
    std::size_t headerLength = 0;
    if (!parseBufferedHeader(flags, header, headerLength)) return -1;
    checkHeader(flags, header);
    if (headerLength == 0) return -1;
    if (std::uint64_t(bufferedBytes()) - headerLength < std::uint64_t(header.payloadLength)) return -1;
    if (header.payloadLength > length) {
        throw WebSocketException("Insufficient buffer for payload size " + std::to_string(header.payloadLength),
                                 WebSocket::WS_ERR_PAYLOAD_TOO_BIG);
    }
    const std::size_t n = std::size_t(header.payloadLength);
    const char* payload = _buffer.begin() + _bufferOffset + headerLength;
    if (header.masked)
        copyMasked(static_cast<char*>(buffer), payload, n, header.maskKey, 0);
    else if (n > 0)
        std::memcpy(buffer, payload, n);
    _bufferOffset += int(headerLength + n);
    _frameFlags = flags;
    return int(n);
}

void WebSocketImpl::setMaxPayloadSize(int size)
{
    if (size < 0) throw InvalidArgumentException("Negative WebSocket payload limit");
    _maxPayloadSize = size;
}

int WebSocketImpl::available()
{
    return bufferedBytes() + _pStreamSocketImpl->available();
}

bool WebSocketImpl::inputBuffered()
{
    // Asked by an event loop while another thread may be sending: a TLS engine's state is only
    // ever touched under the I/O lock.
    std::lock_guard<std::mutex> io(_ioMutex);
    return _pStreamSocketImpl->inputBuffered();
}

void WebSocketImpl::close()
{
    _pStreamSocketImpl->close();
    reset();
}

void WebSocketImpl::shutdownReceive() { _pStreamSocketImpl->shutdownReceive(); }
void WebSocketImpl::shutdownSend() { _pStreamSocketImpl->shutdownSend(); }
void WebSocketImpl::shutdown() { _pStreamSocketImpl->shutdown(); }
void WebSocketImpl::setSendTimeout(const Timespan& timeout) { _pStreamSocketImpl->setSendTimeout(timeout); }
Timespan WebSocketImpl::getSendTimeout() { return _pStreamSocketImpl->getSendTimeout(); }
void WebSocketImpl::setReceiveTimeout(const Timespan& timeout) { _pStreamSocketImpl->setReceiveTimeout(timeout); }
Timespan WebSocketImpl::getReceiveTimeout() { return _pStreamSocketImpl->getReceiveTimeout(); }
void WebSocketImpl::setBlocking(bool flag) { _pStreamSocketImpl->setBlocking(flag); }
bool WebSocketImpl::getBlocking() const { return _pStreamSocketImpl->getBlocking(); }
bool WebSocketImpl::secure() const { return _pStreamSocketImpl->secure(); }

StreamSocketImpl* WebSocketImpl::acceptConnection(SocketAddress&)
{
    throwRefused("Cannot acceptConnection() on a WebSocketImpl");
}
void WebSocketImpl::connect(const SocketAddress&) { throwRefused("Cannot connect() a WebSocketImpl"); }
void WebSocketImpl::connect(const SocketAddress&, const Timespan&) { throwRefused("Cannot connect() a WebSocketImpl"); }
void WebSocketImpl::connectNB(const SocketAddress&) { throwRefused("Cannot connectNB() a WebSocketImpl"); }
void WebSocketImpl::bind(const SocketAddress&, bool, bool) { throwRefused("Cannot bind() a WebSocketImpl"); }
void WebSocketImpl::bind(const SocketAddress&, bool) { throwRefused("Cannot bind() a WebSocketImpl"); }
void WebSocketImpl::bind6(const SocketAddress&, bool, bool, bool) { throwRefused("Cannot bind6() a WebSocketImpl"); }
void WebSocketImpl::bind6(const SocketAddress&, bool, bool) { throwRefused("Cannot bind6() a WebSocketImpl"); }
void WebSocketImpl::listen(int) { throwRefused("Cannot listen() on a WebSocketImpl"); }
int WebSocketImpl::sendTo(const SocketBufVec&, const SocketAddress&, int)
{
    throwRefused("Cannot sendTo() on a WebSocketImpl");
}
int WebSocketImpl::sendTo(const void*, int, const SocketAddress&, int)
{
    throwRefused("Cannot sendTo() on a WebSocketImpl");
}
int WebSocketImpl::receiveFrom(SocketBufVec&, SocketAddress&, int)
{
    throwRefused("Cannot receiveFrom() on a WebSocketImpl");
}
int WebSocketImpl::receiveFrom(void*, int, SocketAddress&, int)
{
    throwRefused("Cannot receiveFrom() on a WebSocketImpl");
}
void WebSocketImpl::sendUrgent(unsigned char) { throwRefused("Cannot sendUrgent() on a WebSocketImpl"); }
int WebSocketImpl::sendBytes(const SocketBufVec&, int)
{
    throwRefused("Cannot sendBytes() a buffer list on a WebSocketImpl");
}
int WebSocketImpl::receiveBytes(SocketBufVec&, int)
{
    throwRefused("Cannot receiveBytes() into a buffer list on a WebSocketImpl");
}

std::string WebSocket::frameHeader(int flags, std::uint64_t payloadLength)
{
    unsigned char header[10];
    const std::size_t length = writeHeader(header, flags, payloadLength, false);
    return std::string(reinterpret_cast<const char*>(header), length);
}

} // namespace Tovra::Net

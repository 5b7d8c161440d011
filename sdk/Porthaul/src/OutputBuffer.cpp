#include "Tovra/Porthaul/OutputBuffer.h"

namespace Tovra::Porthaul {

void OutputBuffer::append(const char* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _bytes.append(data, length);
    _pending.store(_bytes.size(), std::memory_order_release);
}

std::size_t OutputBuffer::flushTo(Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // What the socket took is gone from the queue also when the send throws.
    struct Publish {
        OutputBuffer& buffer;
        ~Publish() { buffer._pending.store(buffer._bytes.size(), std::memory_order_release); }
    } publish{*this};
    // Several chunks in one gathering send: each send is a system call (several under Wine).
    return _bytes.flushPieces(
        [&socket](const ByteQueue::Piece* pieces, int count) { return socket.impl()->sendPieces(pieces, count); });
}

} // namespace Tovra::Porthaul

#include "Tovra/Porthaul/OutputBuffer.h"

namespace Tovra::Porthaul {

void OutputBuffer::append(const char* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _bytes.append(data, length);
}

std::size_t OutputBuffer::flushTo(Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Several chunks in one gathering send: each send is a system call (several under Wine).
    return _bytes.flushPieces(
        [&socket](const ByteQueue::Piece* pieces, int count) { return socket.impl()->sendPieces(pieces, count); });
}

std::size_t OutputBuffer::pending() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes.size();
}

} // namespace Tovra::Porthaul

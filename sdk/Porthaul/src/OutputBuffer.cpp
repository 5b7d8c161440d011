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
    return _bytes.flushPieces([&socket](const ByteQueue::Piece* pieces, int count) {
        if (count == 1) return socket.sendBytes(pieces[0].data, int(pieces[0].size));
        thread_local Net::SocketBufVec buffers;
        buffers.clear();
        for (int i = 0; i < count; ++i)
            buffers.push_back(Net::SocketBuf{const_cast<char*>(pieces[i].data), pieces[i].size});
        return socket.impl()->sendBytes(buffers);
    });
}

std::size_t OutputBuffer::pending() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes.size();
}

} // namespace Tovra::Porthaul

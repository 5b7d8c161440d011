#include "Tovra/HTTPBasicStreamBuf.h"

#include "Tovra/HTTPBufferAllocator.h"

#include <algorithm>

namespace Tovra::Net {

HTTPBasicStreamBuf::HTTPBasicStreamBuf(std::ios::openmode mode)
    : _pBuffer(HTTPBufferAllocator::allocate()), _mode(mode)
{
    char* end = _pBuffer + PUTBACK;
    setg(end, end, end);
    // One byte short of the buffer, so overflow always has room for its character.
    setp(_pBuffer, _pBuffer + HTTPBufferAllocator::BUFFER_SIZE - 1);
}

HTTPBasicStreamBuf::~HTTPBasicStreamBuf()
{
    HTTPBufferAllocator::deallocate(_pBuffer);
}

void HTTPBasicStreamBuf::close()
{
    if (_mode & std::ios::out) flushBuffer();
}

int HTTPBasicStreamBuf::readFromDevice(char*, std::streamsize)
{
    return 0;
}

int HTTPBasicStreamBuf::writeToDevice(const char*, std::streamsize)
{
    return 0;
}

HTTPBasicStreamBuf::int_type HTTPBasicStreamBuf::underflow()
{
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!(_mode & std::ios::in)) return traits_type::eof();
    // Keep the last characters before the refill so that putback works across it.
    std::streamsize keep = std::min<std::streamsize>(gptr() - eback(), PUTBACK);
    std::char_traits<char>::move(_pBuffer + (PUTBACK - keep), gptr() - keep, std::size_t(keep));
    int n = readFromDevice(_pBuffer + PUTBACK, std::streamsize(HTTPBufferAllocator::BUFFER_SIZE) - PUTBACK);
    if (n <= 0) return traits_type::eof();
    setg(_pBuffer + (PUTBACK - keep), _pBuffer + PUTBACK, _pBuffer + PUTBACK + n);
    return traits_type::to_int_type(*gptr());
}

HTTPBasicStreamBuf::int_type HTTPBasicStreamBuf::overflow(int_type c)
{
    if (!(_mode & std::ios::out)) return traits_type::eof();
    if (c != traits_type::eof()) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    if (flushBuffer() == -1) return traits_type::eof();
    return traits_type::not_eof(c);
}

int HTTPBasicStreamBuf::sync()
{
    if (!(_mode & std::ios::out)) return 0;
    return flushBuffer() == -1 ? -1 : 0;
}

int HTTPBasicStreamBuf::flushBuffer()
{
    int n = int(pptr() - pbase());
    if (n == 0) return 0;
    // The buffered bytes are gone after a failure too: sending them again later would put
    // them out of order.
    int written = 0;
    try {
        written = writeToDevice(pbase(), n);
    } catch (...) {
        pbump(-n);
        throw;
    }
    pbump(-n);
    return written == n ? n : -1;
}

} // namespace Tovra::Net

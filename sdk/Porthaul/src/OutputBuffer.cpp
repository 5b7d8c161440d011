#include "Tovra/Porthaul/OutputBuffer.h"

#include <algorithm>
#include <climits>

namespace Tovra::Porthaul {

namespace {

// Capacity kept between bursts; a larger one is given back once empty.
constexpr std::size_t KEPT_CAPACITY = 64 * 1024;

} // namespace

void OutputBuffer::append(const char* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _bytes.insert(_bytes.end(), data, data + length);
}

std::size_t OutputBuffer::flushTo(Net::StreamSocket& socket)
{
    std::lock_guard<std::mutex> lock(_mutex);
    while (_offset < _bytes.size()) {
        const std::size_t remaining = _bytes.size() - _offset;
        const int n = socket.sendBytes(_bytes.data() + _offset, int(std::min<std::size_t>(remaining, INT_MAX)));
        if (n <= 0) break;
        _offset += std::size_t(n);
    }
    if (_offset == _bytes.size()) {
        _bytes.clear();
        _offset = 0;
        if (_bytes.capacity() > KEPT_CAPACITY) std::vector<char>().swap(_bytes);
    } else if (_offset >= _bytes.size() / 2) {
        _bytes.erase(_bytes.begin(), _bytes.begin() + std::ptrdiff_t(_offset));
        _offset = 0;
    }
    return _bytes.size() - _offset;
}

std::size_t OutputBuffer::pending() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes.size() - _offset;
}

} // namespace Tovra::Porthaul

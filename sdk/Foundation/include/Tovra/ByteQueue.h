// Bytes waiting to be written, taken from the front as fast as a writer accepts them: the send
// queue of a non-blocking connection. What the writer did not take stays at the front and is
// offered again unchanged, as a TLS stream requires. No lock of its own.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

namespace Tovra {

class ByteQueue {
public:
    // Storage given back once the queue is empty again, above this capacity.
    static constexpr std::size_t KEPT_CAPACITY = 64 * 1024 + 14;

    // The queued bytes end at the end of this vector: append to it to queue more.
    std::vector<char>& tail() { return _bytes; }
    void append(const char* data, std::size_t length) { _bytes.insert(_bytes.end(), data, data + length); }
    std::size_t size() const { return _bytes.size() - _offset; }
    bool empty() const { return size() == 0; }

    // Offers the queued bytes to send(data, length), which returns how many it took (0 or
    // less: none now), until it takes none or all are gone. Returns the bytes still queued.
    // What send throws passes through; the bytes stay queued.
    template <class Send>
    std::size_t flush(Send send)
    {
        while (_offset < _bytes.size()) {
            const std::size_t remaining = _bytes.size() - _offset;
            const int n = send(_bytes.data() + _offset, int(std::min<std::size_t>(remaining, INT_MAX)));
            if (n <= 0) break;
            _offset += std::size_t(n);
        }
        compact();
        return size();
    }

private:
    void compact()
    {
        if (_offset == _bytes.size()) {
            _bytes.clear();
            _offset = 0;
            if (_bytes.capacity() > KEPT_CAPACITY) std::vector<char>().swap(_bytes);
        } else if (_offset >= _bytes.size() / 2) {
            // The unsent bytes move to the front, so the queue never grows by what went out.
            _bytes.erase(_bytes.begin(), _bytes.begin() + std::ptrdiff_t(_offset));
            _offset = 0;
        }
    }

    std::vector<char> _bytes;
    std::size_t _offset = 0;
};

} // namespace Tovra

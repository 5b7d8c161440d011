// Feeds arbitrary bytes to the chunked body reader through a session whose receives hand
// out at most a few bytes each (the first input byte chooses how many). The reader may only
// end with the body or a MessageException, and never hand out more bytes than it was given.
#include "Tovra/HTTPChunkedStream.h"
#include "Tovra/HTTPSession.h"
#include "Tovra/NetException.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>

using namespace Tovra;
using namespace Tovra::Net;

namespace {

class MemorySession : public HTTPSession {
public:
    MemorySession(const char* data, std::size_t size, std::size_t maxRead) : _data(data), _size(size), _maxRead(maxRead) {}

protected:
    int receive(char* buffer, int length) override
    {
        std::size_t n = std::min({std::size_t(length), _maxRead, _size - _pos});
        std::memcpy(buffer, _data + _pos, n);
        _pos += n;
        return int(n);
    }

private:
    const char* _data;
    std::size_t _size;
    std::size_t _maxRead;
    std::size_t _pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::size_t maxRead = std::size_t(data[0] % 16) + 1;
    MemorySession session(reinterpret_cast<const char*>(data) + 1, size - 1, maxRead);
    HTTPChunkedInputStream istr(session);
    std::size_t total = 0;
    char buffer[1024];
    try {
        while (istr.read(buffer, sizeof(buffer)) || istr.gcount() > 0) total += std::size_t(istr.gcount());
    } catch (const MessageException&) {
    }
    if (total > size) std::abort();
    return 0;
}

/*
 * Carries a message body of a declared byte count over an HTTPSession. Reads stop at that count,
 * and writes may not go past it.
 */
#include "Tovra/HTTPFixedLengthStream.h"

#include "Tovra/HTTPSession.h"
#include "Tovra/NetException.h"

#include <algorithm>

namespace Tovra::Net {

// A negative length is taken as zero, so such a body reads as empty at once.
HTTPFixedLengthStreamBuf::HTTPFixedLengthStreamBuf(HTTPSession& session, std::int64_t length, std::ios::openmode mode)
    : HTTPBasicStreamBuf(mode), _session(session), _length(std::max<std::int64_t>(length, 0))
{
}

int HTTPFixedLengthStreamBuf::readFromDevice(char* buffer, std::streamsize length)
{
    if (_count >= _length) return 0;
    std::streamsize wanted = std::min<std::int64_t>(length, _length - _count);
    int n = _session.read(buffer, wanted);
    // The session ending before the declared count is reached is an error, not the end of the
    // body.
    if (n <= 0) throw MessageException("Incomplete HTTP message body");
    _count += n;
    return n;
}

int HTTPFixedLengthStreamBuf::writeToDevice(const char* buffer, std::streamsize length)
{
    std::streamsize fits = std::min<std::int64_t>(length, _length - _count);
    int n = fits > 0 ? _session.write(buffer, fits) : 0;
    _count += n;
    // The part that fits is sent and counted before the throw; with 4 bytes left and 10 offered, 4
    // go out and then this throws.
    if (fits < length) throw HTTPException("Message body exceeds its declared length");
    return n;
}

} // namespace Tovra::Net

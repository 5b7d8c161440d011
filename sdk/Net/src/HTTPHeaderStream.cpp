#include "Tovra/HTTPHeaderStream.h"

#include "Tovra/HTTPSession.h"

namespace Tovra::Net {

HTTPHeaderStreamBuf::HTTPHeaderStreamBuf(HTTPSession& session, std::ios::openmode mode)
    : HTTPBasicStreamBuf(mode), _session(session)
{
}

int HTTPHeaderStreamBuf::readFromDevice(char* buffer, std::streamsize length)
{
    // Character by character from the session's buffer, ending each call at a line end, so
    // nothing after the empty line is ever taken from the session.
    if (_done) return 0;
    int n = 0;
    while (n < length) {
        int ch = _session.get();
        if (ch == std::char_traits<char>::eof()) break;
        buffer[n++] = char(ch);
        if (ch == '\n') {
            // Empty lines before the first field (the rest of a previous chunked body) are
            // not the end of this header.
            if (_lineEmpty && _started) _done = true;
            _lineEmpty = true;
            break;
        }
        if (ch != '\r') {
            _lineEmpty = false;
            _started = true;
        }
    }
    return n;
}

int HTTPHeaderStreamBuf::writeToDevice(const char* buffer, std::streamsize length)
{
    return _session.write(buffer, length);
}

} // namespace Tovra::Net

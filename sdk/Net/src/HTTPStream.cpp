/*
 * Stream buffer that passes every read and write straight to an HTTP session and returns the
 * session's result unchanged.
 */
#include "Tovra/HTTPStream.h"

#include "Tovra/HTTPSession.h"

namespace Tovra::Net {

// The session is held by reference and must outlive the buffer.
HTTPStreamBuf::HTTPStreamBuf(HTTPSession& session, std::ios::openmode mode)
    : HTTPBasicStreamBuf(mode), _session(session)
{
}

int HTTPStreamBuf::readFromDevice(char* buffer, std::streamsize length)
{
    return _session.read(buffer, length);
}

int HTTPStreamBuf::writeToDevice(const char* buffer, std::streamsize length)
{
    return _session.write(buffer, length);
}

} // namespace Tovra::Net

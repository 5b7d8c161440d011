// Body streams of a known length ("Content-Length", or exactly a request header).
#pragma once

#include "Tovra/HTTPBasicStreamBuf.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace Tovra::Net {

class HTTPSession;

class HTTPFixedLengthStreamBuf : public HTTPBasicStreamBuf {
public:
    HTTPFixedLengthStreamBuf(HTTPSession& session, std::int64_t length, std::ios::openmode mode);

protected:
    // End of input after length bytes. A connection that ends earlier throws
    // MessageException "Incomplete HTTP message body": a short body is never taken for a
    // whole one.
    int readFromDevice(char* buffer, std::streamsize length) override;
    // Writing beyond length throws HTTPException "Message body exceeds its declared length"
    // after sending what fits.
    int writeToDevice(const char* buffer, std::streamsize length) override;

private:
    HTTPSession& _session;
    std::int64_t _length;
    std::int64_t _count = 0;
};

class HTTPFixedLengthInputStream : public HTTPOwningStream<std::istream, HTTPFixedLengthStreamBuf> {
public:
    HTTPFixedLengthInputStream(HTTPSession& session, std::int64_t length)
        : HTTPOwningStream(session, length, std::ios::in) {}
};

class HTTPFixedLengthOutputStream : public HTTPOwningStream<std::ostream, HTTPFixedLengthStreamBuf> {
public:
    HTTPFixedLengthOutputStream(HTTPSession& session, std::int64_t length)
        : HTTPOwningStream(session, length, std::ios::out) {}
};

} // namespace Tovra::Net

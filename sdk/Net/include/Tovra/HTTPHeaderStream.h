// Streams for a message header alone. The input hands out whole lines and ends after the
// empty line, so a header parser reading through it never takes bytes of the body away from
// the session.
#pragma once

#include "Tovra/HTTPBasicStreamBuf.h"

#include <istream>
#include <ostream>

namespace Tovra::Net {

class HTTPSession;

class HTTPHeaderStreamBuf : public HTTPBasicStreamBuf {
public:
    HTTPHeaderStreamBuf(HTTPSession& session, std::ios::openmode mode);

protected:
    int readFromDevice(char* buffer, std::streamsize length) override;
    int writeToDevice(const char* buffer, std::streamsize length) override;

private:
    HTTPSession& _session;
    bool _lineEmpty = true; // nothing but CR so far on the current line
    bool _started = false;  // a line with content was read
    bool _done = false;
};

class HTTPHeaderInputStream : public HTTPOwningStream<std::istream, HTTPHeaderStreamBuf> {
public:
    explicit HTTPHeaderInputStream(HTTPSession& session) : HTTPOwningStream(session, std::ios::in) {}
};

class HTTPHeaderOutputStream : public HTTPOwningStream<std::ostream, HTTPHeaderStreamBuf> {
public:
    explicit HTTPHeaderOutputStream(HTTPSession& session) : HTTPOwningStream(session, std::ios::out) {}
};

} // namespace Tovra::Net

// The body streams without a length: the input reads until the peer closes the connection,
// the output writes whatever it is given.
#pragma once

#include "Tovra/HTTPBasicStreamBuf.h"

#include <istream>
#include <ostream>

namespace Tovra::Net {

class HTTPSession;

class HTTPStreamBuf : public HTTPBasicStreamBuf {
public:
    HTTPStreamBuf(HTTPSession& session, std::ios::openmode mode);

protected:
    int readFromDevice(char* buffer, std::streamsize length) override;
    int writeToDevice(const char* buffer, std::streamsize length) override;

private:
    HTTPSession& _session;
};

class HTTPInputStream : public HTTPOwningStream<std::istream, HTTPStreamBuf> {
public:
    explicit HTTPInputStream(HTTPSession& session) : HTTPOwningStream(session, std::ios::in) {}
};

class HTTPOutputStream : public HTTPOwningStream<std::ostream, HTTPStreamBuf> {
public:
    explicit HTTPOutputStream(HTTPSession& session) : HTTPOwningStream(session, std::ios::out) {}
};

} // namespace Tovra::Net

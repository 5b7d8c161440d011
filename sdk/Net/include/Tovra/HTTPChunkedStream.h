// Body streams in the chunked transfer coding (RFC 7230, 4.1).
#pragma once

#include "Tovra/HTTPBasicStreamBuf.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace Tovra::Net {

class HTTPSession;

class HTTPChunkedStreamBuf : public HTTPBasicStreamBuf {
public:
    static constexpr int MAX_LENGTH_DIGITS = 8;

    HTTPChunkedStreamBuf(HTTPSession& session, std::ios::openmode mode);

    // Output: sends what is buffered as a chunk, then the last chunk "0\r\n\r\n" (once).
    void close() override;

protected:
    // Each chunk-size line: white space is skipped, then 1 to 8 hexadecimal digits; white
    // space or ";" after them skips the rest of the line (extensions). A zero-length chunk
    // ends the body after its line. Throws MessageException "Invalid chunk length" for a
    // length without digits, with more than 8 digits or followed by anything else, and
    // "Incomplete chunked body" when the connection ends before the last chunk.
    int readFromDevice(char* buffer, std::streamsize length) override;
    // Writes one chunk: the length in hexadecimal, CRLF, the data, CRLF.
    int writeToDevice(const char* buffer, std::streamsize length) override;

private:
    void readChunkLength();
    void skipLine();

    HTTPSession& _session;
    std::int64_t _chunk = 0; // bytes left in the current chunk
    bool _done = false;      // input: last chunk seen; output: last chunk sent
};

class HTTPChunkedInputStream : public HTTPOwningStream<std::istream, HTTPChunkedStreamBuf> {
public:
    explicit HTTPChunkedInputStream(HTTPSession& session) : HTTPOwningStream(session, std::ios::in) {}
};

class HTTPChunkedOutputStream : public HTTPOwningStream<std::ostream, HTTPChunkedStreamBuf> {
public:
    explicit HTTPChunkedOutputStream(HTTPSession& session) : HTTPOwningStream(session, std::ios::out) {}
};

} // namespace Tovra::Net

/*
 * Reads and writes HTTP chunked transfer coding over an HTTPSession. The base class buffers
 * characters and calls readFromDevice and writeToDevice. Reading parses each chunk-size line and
 * counts _chunk down until a zero-size chunk ends the body. Writing wraps each flushed block in a
 * chunk of its own, and close sends the terminating zero chunk once.
 */
#include "Tovra/HTTPChunkedStream.h"

#include "Tovra/HTTPSession.h"
#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Tovra::Net {

namespace {

constexpr int eof = std::char_traits<char>::eof();

} // namespace

HTTPChunkedStreamBuf::HTTPChunkedStreamBuf(HTTPSession& session, std::ios::openmode mode)
    : HTTPBasicStreamBuf(mode), _session(session)
{
}

void HTTPChunkedStreamBuf::close()
{
    HTTPBasicStreamBuf::close();
    // The base flush comes first, and _done keeps a second close from sending another last chunk.
    if (!writing() || _done) return;
    _done = true;
    static const char last[] = "0\r\n\r\n";
    _session.write(last, sizeof(last) - 1);
}

int HTTPChunkedStreamBuf::readFromDevice(char* buffer, std::streamsize length)
{
    // After the zero chunk, every read reports the end of the body without touching the session.
    if (_done) return 0;
    if (_chunk == 0) {
        readChunkLength();
        if (_chunk == 0) {
            _done = true;
            return 0;
        }
    }
    // Never reads past the current chunk: a request for 8192 bytes with 100 left in the chunk asks
    // for 100.
    std::streamsize wanted = std::min<std::int64_t>(length, _chunk);
    int n = _session.read(buffer, wanted);
    if (n <= 0) throw MessageException("Incomplete chunked body");
    _chunk -= n;
    return n;
}

void HTTPChunkedStreamBuf::readChunkLength()
{
    // White space before the digits also covers the CRLF that ends the previous chunk.
    int ch = _session.get();
    while (isSpace(ch)) ch = _session.get();
    if (ch == eof) throw MessageException("Incomplete chunked body");
    std::int64_t length = 0;
    int digits = 0;
    for (int d = hexDigitValue(ch); d >= 0; d = hexDigitValue(ch)) {
        // More than 8 digits could only announce a chunk of 4 GiB or more: no sane peer
        // sends one, and accepting it would mean reading without bound.
        if (++digits > MAX_LENGTH_DIGITS) throw MessageException("Invalid chunk length");
        length = length * 16 + d;
        ch = _session.get();
    }
    if (digits == 0) throw MessageException("Invalid chunk length");
    // A chunk extension after ';' or white space is skipped up to the end of its line.
    if (ch == ' ' || ch == '\t' || ch == ';') {
        skipLine();
    } else {
        if (ch == '\r') ch = _session.get();
        if (ch == eof) throw MessageException("Incomplete chunked body");
        if (ch != '\n') throw MessageException("Invalid chunk length");
    }
    _chunk = length;
}

void HTTPChunkedStreamBuf::skipLine()
{
    int ch = _session.get();
    while (ch != eof && ch != '\n') ch = _session.get();
    if (ch == eof) throw MessageException("Incomplete chunked body");
}

int HTTPChunkedStreamBuf::writeToDevice(const char* buffer, std::streamsize length)
{
    char head[24];
    // A 4095-byte block gets the head "fff\r\n". The 24-byte array holds any 64-bit length in hex.
    int headLength = std::snprintf(head, sizeof(head), "%llx\r\n", static_cast<unsigned long long>(length));
    std::string chunk;
    // Head, data and CRLF go into one string, so the session sees one write per chunk.
    chunk.reserve(std::size_t(headLength + length + 2));
    chunk.append(head, std::size_t(headLength));
    chunk.append(buffer, std::size_t(length));
    chunk.append("\r\n");
    _session.write(chunk.data(), std::streamsize(chunk.size()));
    return int(length);
}

} // namespace Tovra::Net

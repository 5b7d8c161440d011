/*
 * Tests the body and header streams over MemorySession, which serves fixed input in receives of at
 * most maxRead bytes and collects writes. readBody drains a stream in seven-byte reads and turns a
 * thrown Exception into its display text, so success and failure compare as one string. Every read
 * case runs with receives of 1, 2, 3 and unlimited bytes, so parsing must not depend on where
 * reads split. The tests check chunked decoding and its errors, the point where each stream stops
 * so the next reader sees the rest, chunked and fixed-length writing, and the header stream ending
 * at its blank line.
 */
#include "HTTPTestSupport.h"

#include "Tovra/HTTPChunkedStream.h"
#include "Tovra/HTTPFixedLengthStream.h"
#include "Tovra/HTTPHeaderStream.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/HTTPStream.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::MemorySession;

namespace {

// The body, or the display text of what reading it threw.
std::string readBody(std::istream& istr)
{
    std::string body;
    char buffer[7];
    try {
        while (istr.read(buffer, sizeof(buffer)) || istr.gcount() > 0) body.append(buffer, std::size_t(istr.gcount()));
    } catch (const Exception& e) {
        return e.displayText();
    }
    return body;
}

// Session reads of 1, 2, 3 and unlimited bytes must give the same outcome.
const std::size_t readSizes[] = {1, 2, 3, std::string::npos};

} // namespace

TEST(HTTPChunkedStreamTest, DecodesChunksAndRefusesBrokenLengths)
{
    // Lengths may carry trailing spaces, tabs or ";extensions", lines may end in a bare "\n", and
    // a blank line before the first length is skipped. Eight hex digits parse, even "00000003",
    // but nine are refused. "FFFFFFFF" is therefore a valid length and fails only because the body
    // runs short.
    const std::pair<std::string, std::string> cases[] = {
        {"5\r\nhello\r\n6;name=value\r\n world\r\n0\r\n\r\n", "hello world"},
        {"a \r\n0123456789\r\nA\t\r\nabcdefghij\r\n0\r\n", "0123456789abcdefghij"},
        {"  \r\n3\nabc\n0\n", "abc"},
        {"0\r\n\r\n", ""},
        {"00000003\r\nabc\r\n0\r\n", "abc"},
        {"123456789\r\n", "Malformed message: Invalid chunk length"},
        {"FFFFFFFFF\r\nabc", "Malformed message: Invalid chunk length"},
        {"zz\r\nabc\r\n0\r\n", "Malformed message: Invalid chunk length"},
        {"5x\r\nhello\r\n0\r\n", "Malformed message: Invalid chunk length"},
        {"5\rhello\r\n0\r\n", "Malformed message: Invalid chunk length"},
        {"", "Malformed message: Incomplete chunked body"},
        {"5\r\nhel", "Malformed message: Incomplete chunked body"},
        {"5\r\nhello\r\n", "Malformed message: Incomplete chunked body"},
        {"5;ext", "Malformed message: Incomplete chunked body"},
        {"5", "Malformed message: Incomplete chunked body"},
        {"FFFFFFFF\r\nonly a little", "Malformed message: Incomplete chunked body"},
    };
    // Sixteen cases times four read sizes give 64 runs, each with a fresh session because receives
    // consume the input.
    for (const auto& [input, expected] : cases) {
        for (std::size_t maxRead : readSizes) {
            MemorySession session(input, maxRead);
            HTTPChunkedInputStream istr(session);
            EXPECT_EQ(readBody(istr), expected) << input << " read size " << maxRead;
        }
    }
}

TEST(HTTPChunkedStreamTest, LastChunkEndsTheBodyAfterItsLine)
{
    // The chunked reader must stop right after the "0\r\n" line, or part of the next status line
    // would be lost.
    MemorySession session("3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n");
    HTTPChunkedInputStream istr(session);
    EXPECT_EQ(readBody(istr), "abc");
    // What follows belongs to the next response, whose header reader skips the blank line.
    HTTPHeaderInputStream his(session);
    HTTPResponse next;
    next.read(his);
    EXPECT_EQ(next.getStatus(), 200);
}

TEST(HTTPChunkedStreamTest, WritesOneChunkPerFlushAndTheLastChunkOnce)
{
    MemorySession session("");
    HTTPChunkedOutputStream ostr(session);
    // The flush emits "5\r\nhello\r\n". On close, the 20 x's go out as one chunk of hex size 14,
    // followed by the last chunk. The second close writes nothing more.
    ostr << "hello" << std::flush;
    ostr << std::string(20, 'x');
    ostr.close();
    ostr.close();
    EXPECT_EQ(session.written(), "5\r\nhello\r\n14\r\n" + std::string(20, 'x') + "\r\n0\r\n\r\n");
}

TEST(HTTPFixedLengthStreamTest, StopsAtTheLengthAndRefusesAShortBody)
{
    for (std::size_t maxRead : readSizes) {
        MemorySession session("hello world", maxRead);
        // After five bytes the stream ends. A plain HTTPInputStream on the same session still
        // reads " world", which shows nothing past the length was consumed.
        HTTPFixedLengthInputStream istr(session, 5);
        EXPECT_EQ(readBody(istr), "hello");
        HTTPInputStream rest(session);
        EXPECT_EQ(readBody(rest), " world");

        // "hel" gives only three of the five declared bytes.
        MemorySession shortSession("hel", maxRead);
        HTTPFixedLengthInputStream shortBody(shortSession, 5);
        EXPECT_EQ(readBody(shortBody), "Malformed message: Incomplete HTTP message body");
    }
}

TEST(HTTPFixedLengthStreamTest, WritingBeyondTheLengthFails)
{
    MemorySession session("");
    // "hello" into a length of 3: the flush throws, and only "hel" reaches the session.
    HTTPFixedLengthOutputStream ostr(session, 3);
    ostr << "hello";
    try {
        ostr.flush();
        FAIL() << "no exception";
    } catch (const HTTPException& e) {
        EXPECT_EQ(e.displayText(), "HTTP Exception: Message body exceeds its declared length");
    }
    EXPECT_EQ(session.written(), "hel");
}

TEST(HTTPHeaderStreamTest, EndsAfterTheEmptyLineAndLeavesTheBody)
{
    for (std::size_t maxRead : readSizes) {
        // "\x81\x02hi" is a two-byte WebSocket frame header and its payload, sent after the
        // header's blank line.
        MemorySession session("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x02hi", maxRead);
        HTTPHeaderInputStream his(session);
        HTTPResponse response;
        response.read(his);
        EXPECT_EQ(response.get("Upgrade"), "websocket");
        EXPECT_EQ(readBody(his), "") << "nothing after the empty line";
        Buffer<char> rest(0);
        // Bytes the header stream had already received are handed over by drainBuffer, and tail
        // reads the rest. Together they must give the frame exactly once, whatever the read size.
        session.drainBuffer(rest);
        HTTPInputStream tail(session);
        EXPECT_EQ(std::string(rest.begin(), rest.end()) + readBody(tail), "\x81\x02hi");
    }
}

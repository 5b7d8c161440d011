// The server's half of the WebSocket wire format, for test peers: reading the frames our client
// sends (with their exact header form) and building the frames and handshake answers a server
// would send. Written against RFC 6455 directly, not against the client code under test.
#pragma once

#include "Tovra/Base64.h"
#include "Tovra/SHA1.h"
#include "Tovra/StreamSocket.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra::Net::Testing {

// Reads exactly n bytes; throws when the stream ends first.
inline std::string readExactly(StreamSocket& s, std::size_t n)
{
    std::string data(n, '\0');
    for (std::size_t got = 0; got < n;) {
        const int r = s.receiveBytes(data.data() + got, int(n - got));
        if (r <= 0) throw std::runtime_error("peer: stream ended after " + std::to_string(got) + " of " + std::to_string(n));
        got += std::size_t(r);
    }
    return data;
}

// Reads until the end of the stream (the receive timeout bounds the wait).
inline std::string readToEnd(StreamSocket& s)
{
    std::string data;
    char buf[4096];
    for (int r; (r = s.receiveBytes(buf, sizeof buf)) > 0;) data.append(buf, std::size_t(r));
    return data;
}

// One frame as it was on the wire.
struct WireFrame {
    int flags = 0;              // first header byte
    bool masked = false;
    int lengthForm = 0;         // header length field: the length itself, or 126, or 127
    std::string key;            // 4 bytes when masked
    std::string payload;        // unmasked
    std::string wire;           // every byte of the frame as received
};

inline WireFrame readFrame(StreamSocket& s)
{
    WireFrame f;
    f.wire = readExactly(s, 2);
    f.flags = static_cast<unsigned char>(f.wire[0]);
    f.masked = (static_cast<unsigned char>(f.wire[1]) & 0x80) != 0;
    f.lengthForm = static_cast<unsigned char>(f.wire[1]) & 0x7f;
    std::uint64_t length = std::uint64_t(f.lengthForm);
    if (f.lengthForm >= 126) {
        const std::string ext = readExactly(s, f.lengthForm == 126 ? 2 : 8);
        f.wire += ext;
        length = 0;
        for (unsigned char c : ext) length = (length << 8) | c;
    }
    if (f.masked) {
        f.key = readExactly(s, 4);
        f.wire += f.key;
    }
    const std::string body = readExactly(s, std::size_t(length));
    f.wire += body;
    f.payload = body;
    if (f.masked)
        for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] = char(f.payload[i] ^ f.key[i % 4]);
    return f;
}

// A frame as a server sends it: unmasked unless a key is given, in the shortest length form.
inline std::string makeFrame(int flags, const std::string& payload, const std::string& key = std::string())
{
    std::string f(1, char(flags));
    const std::uint64_t n = payload.size();
    const char maskBit = key.empty() ? 0 : char(0x80);
    if (n < 126) {
        f += char(maskBit | char(n));
    } else if (n <= 0xffff) {
        f += char(maskBit | 126);
        f += char(n >> 8);
        f += char(n & 0xff);
    } else {
        f += char(maskBit | 127);
        for (int i = 7; i >= 0; --i) f += char((n >> (8 * i)) & 0xff);
    }
    f += key;
    std::string body = payload;
    if (!key.empty())
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = char(body[i] ^ key[i % 4]);
    return f + body;
}

inline std::string acceptFor(const std::string& key)
{
    const auto digest = SHA1::digest(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return Base64::encode(digest.data(), digest.size());
}

// Reads an HTTP request header up to and including the empty line.
inline std::string readRequestHeader(StreamSocket& s)
{
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) head += readExactly(s, 1);
    return head;
}

// The value of the first header field of that name (exact case) in a request header, or "".
inline std::string headerValue(const std::string& head, const std::string& name)
{
    const std::string needle = "\r\n" + name + ": ";
    const auto pos = head.find(needle);
    if (pos == std::string::npos) return std::string();
    const auto start = pos + needle.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

// The field names of a request header, sorted, duplicates kept: the exact set a peer received.
inline std::vector<std::string> fieldNames(const std::string& head)
{
    std::vector<std::string> names;
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        const std::size_t start = line + 2;
        line = head.find("\r\n", start);
        if (line == start) break;
        names.push_back(head.substr(start, head.find(':', start) - start));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace Tovra::Net::Testing

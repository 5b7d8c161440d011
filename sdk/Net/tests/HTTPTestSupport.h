// Helpers shared by the HTTP tests: stream buffers that deliver text in pieces (to re-run a
// parser with its input split at every byte), a session over memory for the body-stream
// parsers, the peer side of a scripted HTTP exchange on a loopback socket, and a scripted
// proxy that opens CONNECT tunnels.
#pragma once

#include "LoopbackServer.h"

#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPSession.h"
#include "Tovra/ProxyConfig.h"
#include "Tovra/StreamSocket.h"
#include "Tovra/Timestamp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace Tovra::Net::Testing {

// Hands out its text in pieces, one piece per underflow: split at the given offsets, or one
// character at a time.
class PiecewiseStreamBuf : public std::streambuf {
public:
    PiecewiseStreamBuf(std::string text, std::vector<std::size_t> cuts) : _text(std::move(text))
    {
        std::size_t last = 0;
        for (std::size_t cut : cuts) {
            cut = std::min(cut, _text.size());
            if (cut > last) _ends.push_back(cut);
            last = std::max(last, cut);
        }
        _ends.push_back(_text.size());
    }
    static PiecewiseStreamBuf oneByOne(const std::string& text)
    {
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
        return PiecewiseStreamBuf(text, cuts);
    }
    PiecewiseStreamBuf(PiecewiseStreamBuf&&) = default;
    // What the parser left unread.
    std::string rest() const
    {
        return std::string(gptr(), egptr()) + _text.substr(_piece == 0 ? 0 : _ends[_piece - 1]);
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (_piece >= _ends.size()) return traits_type::eof();
        std::size_t begin = _piece == 0 ? 0 : _ends[_piece - 1];
        std::size_t end = _ends[_piece++];
        if (begin == end) return underflow();
        char* p = _text.data();
        setg(p + begin, p + begin, p + end);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string _text;
    std::vector<std::size_t> _ends;
    std::size_t _piece = 0;
};

// A session whose bytes come from memory, at most maxRead per receive, and whose writes are
// collected.
class MemorySession : public HTTPSession {
public:
    explicit MemorySession(std::string input, std::size_t maxRead = std::string::npos)
        : _input(std::move(input)), _maxRead(maxRead)
    {
    }
    const std::string& written() const { return _written; }
    std::size_t consumed() const { return _pos; }

protected:
    int receive(char* buffer, int length) override
    {
        std::size_t n = std::min({std::size_t(length), _maxRead, _input.size() - _pos});
        std::memcpy(buffer, _input.data() + _pos, n);
        _pos += n;
        return int(n);
    }
    int write(const char* buffer, std::streamsize length) override
    {
        _written.append(buffer, std::size_t(length));
        return int(length);
    }

private:
    std::string _input;
    std::size_t _maxRead;
    std::size_t _pos = 0;
    std::string _written;
};

// The peer side of an exchange: reads exactly what a client sends, answers with raw text.
struct Peer {
    // Reads up to and including the empty line that ends a header ("" when the client
    // closed first).
    static std::string readHead(StreamSocket& s)
    {
        std::string head;
        char c;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (s.receiveBytes(&c, 1) <= 0) return head;
            head += c;
        }
        return head;
    }
    static HTTPRequest readRequest(StreamSocket& s)
    {
        std::istringstream istr(readHead(s));
        HTTPRequest request;
        request.read(istr);
        return request;
    }
    // Reads exactly n bytes (fewer when the client closes).
    static std::string readBytes(StreamSocket& s, std::size_t n)
    {
        std::string data(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            int rc = s.receiveBytes(data.data() + got, int(n - got));
            if (rc <= 0) break;
            got += std::size_t(rc);
        }
        data.resize(got);
        return data;
    }
    // Reads until the client closes.
    static std::string readAll(StreamSocket& s)
    {
        std::string data;
        char buffer[1024];
        for (int rc; (rc = s.receiveBytes(buffer, sizeof(buffer))) > 0;) data.append(buffer, std::size_t(rc));
        return data;
    }
    static void send(StreamSocket& s, const std::string& data) { s.sendBytes(data.data(), int(data.size())); }
    // One send per byte, each its own segment, so that the client's reads end anywhere.
    static void sendByteByByte(StreamSocket& s, const std::string& data)
    {
        s.setNoDelay(true);
        for (char c : data) s.sendBytes(&c, 1);
    }
    // Waits (bounded by the socket's receive timeout) until the client closes its end.
    static void awaitClose(StreamSocket& s)
    {
        char c;
        while (s.receiveBytes(&c, 1) > 0) {
        }
    }
};

// Moves the clock that sessions time their keep-alive with by an offset, for the guard's life.
class ClockShift {
public:
    explicit ClockShift(Timespan::TimeDiff offset = 0)
    {
        shift(offset);
        Timestamp::setClock([] { return Timestamp::systemNow() + _offset.load(); });
    }
    ~ClockShift() { Timestamp::setClock(nullptr); }
    ClockShift(const ClockShift&) = delete;
    ClockShift& operator=(const ClockShift&) = delete;
    void shift(Timespan::TimeDiff offset) { _offset = offset; }

private:
    static inline std::atomic<Timespan::TimeDiff> _offset{0};
};

// A proxy on 127.0.0.1 with Basic credentials.
inline ProxyConfig proxyConfigAt(std::uint16_t port, const std::string& user = "user",
                                 const std::string& password = "password")
{
    ProxyConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.username = user;
    config.password = password;
    return config;
}

// A scripted proxy that opens a tunnel on every connection: it records the CONNECT request
// head, answers 200 and then plays the server at the tunnel's far end with farEnd, which gets
// the tunnel's number (0 for the first connection).
class TunnellingProxy {
public:
    using FarEnd = std::function<void(StreamSocket&, int tunnel)>;

    TunnellingProxy(FarEnd farEnd, int tunnels)
        : _server(
              [this, farEnd](StreamSocket& s) {
                  const int tunnel = record(Peer::readHead(s));
                  Peer::send(s, "HTTP/1.1 200 Connection established\r\n\r\n");
                  farEnd(s, tunnel);
              },
              tunnels)
    {
    }
    std::uint16_t port() const { return _server.port(); }
    // Stops the server (see LoopbackServer::stop) and returns the CONNECT heads in arrival order.
    std::vector<std::string> stop()
    {
        _server.stop();
        std::lock_guard<std::mutex> lock(_mutex);
        return _heads;
    }
    std::string failure() const { return _server.failure(); }

private:
    int record(const std::string& head)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _heads.push_back(head);
        return int(_heads.size()) - 1;
    }

    std::mutex _mutex;
    std::vector<std::string> _heads;
    LoopbackServer _server;
};

} // namespace Tovra::Net::Testing

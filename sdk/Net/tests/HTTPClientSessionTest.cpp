/*
 * Exercises HTTPClientSession against a LoopbackServer whose lambda script plays the server side
 * of each connection with Peer helpers. Most tests follow one order: start the server, create a
 * session with sessionFor, send a request, read the response, destroy the session so the script's
 * awaitClose returns, stop the server, and expect an empty failure(). What a script sees is
 * recorded in a Log and checked only after stop. Table-driven tests repeat this for each case, and
 * some also vary how the server delivers bytes.
 */
#include "HTTPTestSupport.h"
#include "LoopbackServer.h"
#include "WebSocketTestPeer.h"

#include "Tovra/Event.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::LoopbackServer;
using Tovra::Net::Testing::Peer;
using Tovra::Net::Testing::readToEnd;

namespace {

// Each read asks for 512 bytes and gcount gives how many arrived. A short final read fails but
// still appends its bytes. For a 5-byte body, the first read fails with gcount 5, which is
// appended, and the next read with gcount 0 ends the loop.
std::string readBody(std::istream& istr)
{
    std::string body;
    char buffer[512];
    while (istr.read(buffer, sizeof(buffer)) || istr.gcount() > 0) body.append(buffer, std::size_t(istr.gcount()));
    return body;
}

// Every receive of this session asks the socket for one byte, so the header parser and the
// body streams see the response end after each of its bytes in turn.
class OneByteSession : public HTTPClientSession {
public:
    using HTTPClientSession::HTTPClientSession;

protected:
    // Caps each receive at one byte, whatever length the caller offers.
    int receive(char* buffer, int length) override { return HTTPClientSession::receive(buffer, std::min(length, 1)); }
};

// Test sessions give up after a few seconds rather than the minute of the defaults.
template <class Session = HTTPClientSession>
std::unique_ptr<Session> sessionFor(const LoopbackServer& server)
{
    // Connects to the loopback address on the port the server listens on.
    auto session = std::make_unique<Session>("127.0.0.1", server.port());
    session->setTimeout(Timespan(10, 0));
    return session;
}

// Records what the scripts of a server saw, for checks after the server stopped.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    // The lock is needed because scripts add entries on the server's thread.
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(s);
    }
};

} // namespace

TEST(HTTPClientSessionTest, SendsTheRequestAndReadsAFixedLengthBody)
{
    Log log;
    // Records the request head, answers with a 5-byte body and waits for the client to close.
    LoopbackServer server([&](StreamSocket& s) {
        log.add(Peer::readHead(s));
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
        Peer::awaitClose(s);
    });
    // Never connected; it only reports the default timeouts and keep-alive setting.
    HTTPClientSession defaults;
    EXPECT_EQ(defaults.getConnectionTimeout(), Timespan(30, 0));
    EXPECT_EQ(defaults.getSendTimeout(), Timespan(60, 0));
    EXPECT_EQ(defaults.getReceiveTimeout(), Timespan(60, 0));
    EXPECT_EQ(defaults.getKeepAliveTimeout(), Timespan(8, 0));
    EXPECT_FALSE(defaults.getKeepAlive());

    auto session = sessionFor(server);
    // Connection, send and receive timeouts; the socket checks below confirm the last two, 6 s and
    // 7 s.
    session->setTimeout(Timespan(5, 0), Timespan(6, 0), Timespan(7, 0));
    HTTPRequest request(HTTPRequest::HTTP_GET, "/a?b=c", HTTPMessage::HTTP_1_1);
    session->sendRequest(request);
    // The connection carries the session's settings.
    EXPECT_TRUE(session->socket().getNoDelay());
    EXPECT_EQ(session->socket().getSendTimeout(), Timespan(6, 0));
    EXPECT_EQ(session->socket().getReceiveTimeout(), Timespan(7, 0));
    HTTPResponse response;
    std::istream& body = session->receiveResponse(response);
    EXPECT_EQ(response.getStatus(), 200);
    EXPECT_EQ(readBody(body), "hello");
    // Destroying the session closes the connection, which ends the script's awaitClose before the
    // server stops.
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
    ASSERT_EQ(log.entries.size(), 1u);
    // With keep-alive off, the session adds Connection: Close. Host carries the port as well.
    EXPECT_EQ(log.entries[0], "GET /a?b=c HTTP/1.1\r\nConnection: Close\r\nHost: 127.0.0.1:" +
                                  std::to_string(server.port()) + "\r\n\r\n");
}

TEST(HTTPClientSessionTest, ResponsesArrivingOneByteAtATime)
{
    struct Case {
        const char* what;
        std::string wire;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"fixed length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-A: =?utf-8?q?=C3=A4?=\r\n\r\nhello world", 200,
         "hello world"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n",
         200, "hello world"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nhello world", 200, "hello world"},
        {"continue, then final", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         204, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs twice: the server sends in one piece or byte by byte. OneByteSession
        // makes the client read one byte at a time either way.
        for (bool byteByByte : {false, true}) {
            LoopbackServer server([&](StreamSocket& s) {
                Peer::readHead(s);
                if (byteByByte)
                    Peer::sendByteByByte(s, c.wire);
                else
                    Peer::send(s, c.wire);
            });
            auto session = sessionFor<OneByteSession>(server);
            HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
            session->sendRequest(request);
            HTTPResponse response;
            std::istream& body = session->receiveResponse(response);
            EXPECT_EQ(response.getStatus(), c.status);
            EXPECT_EQ(readBody(body), c.body);
            // Only the first case carries X-A.
            if (response.has("X-A")) {
                EXPECT_EQ(response.get("X-A"), "\xC3\xA4");
            }
            server.stop();
            EXPECT_EQ(server.failure(), "");
        }
    }
}

TEST(HTTPClientSessionTest, ContinueBeforeSwitchingProtocolsAndTheBytesAfterIt)
{
    // Sent straight after the 101 header, so part of it may already sit in the session's buffer.
    const std::string frame = "\x81\x05hello";
    LoopbackServer server([&](StreamSocket& s) {
        Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\n\r\n" + frame);
        Peer::awaitClose(s);
    });
    auto session = sessionFor(server);
    HTTPRequest request(HTTPRequest::HTTP_POST, "/ws", HTTPMessage::HTTP_1_1);
    request.set("Upgrade", "websocket");
    session->setKeepAlive(true);
    session->sendRequest(request);
    HTTPResponse response;
    session->receiveResponse(response);
    EXPECT_EQ(response.getStatus(), 101);
    EXPECT_EQ(response.get("Upgrade"), "websocket");

    // What the session read beyond the header, then the socket, give the frame whole.
    Buffer<char> early(0);
    session->drainBuffer(early);
    StreamSocket socket = session->detachSocket();
    EXPECT_FALSE(session->connected());
    std::string got(early.begin(), early.end());
    got += Peer::readBytes(socket, frame.size() - got.size());
    EXPECT_EQ(got, frame);
    socket.close();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, RequestStreamFollowsLengthEncodingAndMethod)
{
    struct Case {
        const char* what;
        std::string method;
        int length;   // -1: none
        bool chunked;
        bool upgrade;
        std::string bodyOnWire; // what the peer receives after the header
    };
    // A PUT with neither length nor chunking still writes the body raw. GET and a POST with
    // Upgrade allow no body at all.
    const Case cases[] = {
        {"POST with length", "POST", 3, false, false, "abc"},
        {"POST chunked", "POST", -1, true, false, "3\r\nabc\r\n0\r\n\r\n"},
        {"PUT without either", "PUT", -1, false, false, "abc"},
        {"GET: header only", "GET", -1, false, false, ""},
        {"POST with Upgrade: header only", "POST", -1, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        LoopbackServer server([&](StreamSocket& s) {
            std::string head = Peer::readHead(s);
            std::string body = c.bodyOnWire.empty() ? "" : Peer::readBytes(s, c.bodyOnWire.size());
            log.add(head);
            log.add(body);
            Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            Peer::awaitClose(s);
        });
        auto session = sessionFor(server);
        HTTPRequest request(c.method, "/", HTTPMessage::HTTP_1_1);
        if (c.length >= 0) request.setContentLength(c.length);
        request.setChunkedTransferEncoding(c.chunked);
        if (c.upgrade) request.set("Upgrade", "websocket");
        std::ostream& ostr = session->sendRequest(request);
        // Cases with no body write one byte anyway and expect the flush to be refused.
        if (c.bodyOnWire.empty()) {
            ostr << "x";
            EXPECT_THROW(ostr.flush(), HTTPException) << "no body may follow";
        } else {
            ostr << "abc";
        }
        HTTPResponse response;
        session->receiveResponse(response);
        session.reset();
        server.stop();
        EXPECT_EQ(server.failure(), "");
        ASSERT_EQ(log.entries.size(), 2u);
        EXPECT_EQ(log.entries[1], c.bodyOnWire);
        // The chunked header appears exactly when chunking was requested.
        EXPECT_EQ(log.entries[0].find("Transfer-Encoding: chunked") != std::string::npos, c.chunked);
    }
}

TEST(HTTPClientSessionTest, KeepAliveReusesTheConnectionAfterAChunkedBody)
{
    LoopbackServer server([&](StreamSocket& s) {
        Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n");
        Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\ncd");
        Peer::awaitClose(s);
    });
    auto session = sessionFor(server);
    session->setKeepAlive(true);
    std::string bodies;
    SocketAddress first;
    for (int i = 0; i < 2; ++i) {
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        EXPECT_FALSE(request.has("Connection")) << "keep-alive asks for no Close";
        if (i == 0) first = session->socket().address();
        // The same local address on the second request shows the connection was reused.
        EXPECT_EQ(session->socket().address(), first) << "same connection";
        HTTPResponse response;
        bodies += readBody(session->receiveResponse(response));
        // Reading the chunked body through its last chunk leaves the connection reusable.
        EXPECT_FALSE(session->mustReconnect());
    }
    EXPECT_EQ(bodies, "abcd");
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, ResponsesThatEndTheConnectionSetMustReconnect)
{
    // HTTP/1.1 keeps the connection by default. Connection: close, or HTTP/1.0 without Keep-Alive,
    // ends it.
    const std::pair<std::string, bool> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const auto& [wire, mustReconnect] : cases) {
        std::atomic<int> accepted{0};
        LoopbackServer server(
            [&, wire = wire](StreamSocket& s) {
                ++accepted;
                Peer::readHead(s);
                Peer::send(s, wire);
                Peer::readHead(s);
                Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                Peer::awaitClose(s);
            },
            2);
        auto session = sessionFor(server);
        session->setKeepAlive(true);
        for (int i = 0; i < 2; ++i) {
            HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
            session->sendRequest(request);
            HTTPResponse response;
            session->receiveResponse(response);
            if (i == 0) {
                EXPECT_EQ(session->mustReconnect(), mustReconnect) << wire;
            }
        }
        // One accept when the connection was kept, two when the session had to reconnect.
        EXPECT_EQ(accepted, mustReconnect ? 2 : 1) << wire;
        session.reset();
        server.stop(std::chrono::milliseconds::zero());
        EXPECT_EQ(server.failure(), "") << wire;
    }
}

TEST(HTTPClientSessionTest, ServerClosingAKeptAliveConnectionMeansANewOne)
{
    std::atomic<int> accepted{0};
    LoopbackServer server(
        [&](StreamSocket& s) {
            // Each body is the connection's number, so "12" shows the second request went over a
            // new connection.
            int n = ++accepted;
            Peer::readHead(s);
            Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + std::to_string(n));
            // The first connection is closed as soon as its response is sent.
            if (n == 2) Peer::awaitClose(s);
        },
        2);
    auto session = sessionFor(server);
    session->setKeepAlive(true);
    std::string bodies;
    for (int i = 0; i < 2; ++i) {
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        HTTPResponse response;
        bodies += readBody(session->receiveResponse(response));
        // Wait (bounded) until the server's close has reached this end.
        if (i == 0) {
            // Waits until the close is readable at the client end, so the second request sees a
            // closed connection rather than racing it.
            ASSERT_TRUE(session->socket().poll(Timespan(10, 0), Socket::SELECT_READ));
        }
    }
    EXPECT_EQ(bodies, "12");
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, AFailedSendOnAKeptAliveConnectionReconnectsOnce)
{
    Event release;
    std::atomic<int> accepted{0};
    struct Release {
        Event& e;
        ~Release() { e.set(); }
    } releaseOnExit{release};
    LoopbackServer server(
        [&](StreamSocket& s) {
            int n = ++accepted;
            Peer::readHead(s);
            Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + std::to_string(n));
            // The first connection stays open, so only the failed send can reveal it is unusable.
            if (n == 1) release.tryWait(10000);
            Peer::awaitClose(s);
        },
        2);
    auto session = sessionFor(server);
    session->setKeepAlive(true);
    std::string bodies;
    for (int i = 0; i < 2; ++i) {
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        HTTPResponse response;
        bodies += readBody(session->receiveResponse(response));
        // Shutting down this end makes the next send fail. The session must recover by opening a
        // new connection.
        if (i == 0) session->socket().shutdownSend();
    }
    EXPECT_EQ(bodies, "12");
    // A failure the session recovered from is not kept as its network exception.
    EXPECT_EQ(session->networkException(), nullptr);
    release.set();
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, AnIdleConnectionIsReplacedAfterTheKeepAliveTimeout)
{
    std::atomic<int> accepted{0};
    LoopbackServer server(
        [&](StreamSocket& s) {
            ++accepted;
            // Answers requests until readHead returns empty, which happens once the client has
            // closed.
            for (std::string head; !(head = Peer::readHead(s)).empty();)
                Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        },
        2);
    auto session = sessionFor(server);
    session->setKeepAlive(true);
    // Moves the clock the session reads, so keep-alive expiry is tested without waiting.
    Tovra::Net::Testing::ClockShift clock;
    auto sendOne = [&] {
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        HTTPResponse response;
        session->receiveResponse(response);
    };
    sendOne();
    // 7 s is within the 8 s keep-alive timeout, so the second request reuses the connection.
    clock.shift(7 * Timespan::SECONDS);
    EXPECT_FALSE(session->mustReconnect());
    sendOne();
    EXPECT_EQ(accepted, 1);
    // The shift goes past 8 s from the second request, so the idle connection must be replaced.
    clock.shift(15 * Timespan::SECONDS + 1);
    EXPECT_TRUE(session->mustReconnect()) << "8 s after the last request";
    sendOne();
    EXPECT_EQ(accepted, 2);
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, MalformedResponsesCloseTheConnectionWithTheirMessage)
{
    std::string fields;
    // 101 fields, and 101 lines without a colon below, are more header lines than the session
    // accepts.
    for (int i = 0; i < 101; ++i) fields += "F" + std::to_string(i) + ": x\r\n";
    std::string noColon;
    for (int i = 0; i < 101; ++i) noColon += "no colon here\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 200 OK\r\n" + fields + "\r\n", "Malformed message: Too many header fields"},
        {"HTTP/1.1 200 OK\r\n" + std::string(257, 'n') + ": x\r\n\r\n",
         "Malformed message: Field name too long/no colon found"},
        {"HTTP/1.1 200 OK\r\nV: " + std::string(8193, 'v') + "\r\n\r\n",
         "Malformed message: Field value too long/no CRLF found"},
        {"HTTP/1.1 200 " + std::string(513, 'r') + "\r\n\r\n", "Malformed message: HTTP reason string too long"},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "Malformed message: Invalid Content-Length: -5"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", "Malformed message: Invalid Content-Length: 5x"},
        {"", "No message received"},
        {"HTTP/1.1 200 OK\r\nContent-Le", "Malformed message: Field name too long/no colon found"},
        {"HTTP/1.1 200 OK\r\n" + noColon, "Malformed message: Too many header fields"},
        {std::string(2000, '\r'), "Malformed message: Too much white space before the HTTP response line"},
    };
    for (const auto& [wire, message] : cases) {
        LoopbackServer server([wire = wire](StreamSocket& s) {
            Peer::readHead(s);
            Peer::send(s, wire);
        });
        auto session = sessionFor(server);
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        HTTPResponse response;
        try {
            session->receiveResponse(response);
            ADD_FAILURE() << "no exception for " << message;
        } catch (const NetException& e) {
            EXPECT_EQ(e.displayText(), message);
        }
        // Every malformed response leaves the session disconnected.
        EXPECT_FALSE(session->connected());
        server.stop();
        EXPECT_EQ(server.failure(), "") << message;
    }
}

// A server may keep answering "100 Continue"; the client skips only a few of them.
TEST(HTTPClientSessionTest, InterimResponsesAreSkippedUpToALimit)
{
    std::string continues;
    // Exactly MAX_CONTINUE_RESPONSES interim responses are skipped; the second case adds one more,
    // which must be refused.
    for (int i = 0; i < HTTPClientSession::MAX_CONTINUE_RESPONSES; ++i) continues += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {continues + final, "200"},
        {continues + "HTTP/1.1 100 Continue\r\n\r\n" + final, "Malformed message: Too many 100 Continue responses"},
    };
    // Repeats both cases with peekResponse first, which must apply the same limit.
    for (const bool peekFirst : {false, true}) {
        for (const auto& [wire, expected] : cases) {
            LoopbackServer server([wire = wire](StreamSocket& s) {
                Peer::readHead(s);
                Peer::send(s, wire);
                Peer::awaitClose(s);
            });
            auto session = sessionFor(server);
            HTTPRequest request(HTTPRequest::HTTP_POST, "/", HTTPMessage::HTTP_1_1);
            request.setContentLength(0);
            session->sendRequest(request);
            HTTPResponse response;
            std::string outcome;
            try {
                if (peekFirst) {
                    EXPECT_TRUE(session->peekResponse(response));
                }
                session->receiveResponse(response);
                outcome = std::to_string(response.getStatus());
            } catch (const MessageException& e) {
                outcome = e.displayText();
                EXPECT_FALSE(session->connected());
            }
            EXPECT_EQ(outcome, expected) << (peekFirst ? "after peekResponse" : "");
            // Calls the session's own reset, not the unique_ptr's, so the same object is reused
            // for the next case.
            session->reset();
            server.stop();
            EXPECT_EQ(server.failure(), "");
        }
    }
}

TEST(HTTPClientSessionTest, AReceiveTimeoutIsKeptAsTheNetworkException)
{
    Event done;
    LoopbackServer server([&](StreamSocket& s) {
        Peer::readHead(s);
        // The server never answers, so the client's short receive timeout expires.
        done.tryWait(10000);
    });
    auto session = sessionFor(server);
    session->setTimeout(Timespan(10, 0), Timespan(10, 0), Timespan(200000));
    HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
    session->sendRequest(request);
    HTTPResponse response;
    EXPECT_THROW(session->receiveResponse(response), TimeoutException);
    ASSERT_NE(session->networkException(), nullptr);
    EXPECT_STREQ(session->networkException()->name(), "Timeout");
    EXPECT_FALSE(session->connected());
    done.set();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, StateRulesOfAConnectedSession)
{
    LoopbackServer server([&](StreamSocket& s) {
        Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
        Peer::awaitClose(s);
    });
    auto session = sessionFor(server);
    HTTPRequest request(HTTPRequest::HTTP_HEAD, "/", HTTPMessage::HTTP_1_1);
    session->sendRequest(request);
    // Once connected, changing host, port or proxy settings is refused with these messages.
    const std::pair<std::function<void()>, std::string> refused[] = {
        {[&] { session->setHost("other"); }, "Illegal state: Cannot set the host for an already connected session"},
        {[&] { session->setPort(1); }, "Illegal state: Cannot set the port number for an already connected session"},
        {[&] { session->setProxy("proxy", 3128); },
         "Illegal state: Cannot configure the proxy for an already connected session"},
        {[&] { session->setProxyCredentials("u", "p"); },
         "Illegal state: Cannot configure the proxy for an already connected session"},
    };
    for (const auto& [call, message] : refused) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const IllegalStateException& e) {
            EXPECT_EQ(e.displayText(), message);
        }
    }
    HTTPResponse response;
    // A first peek at a final, non-100 response returns false; a second peek breaks the assertion
    // that no response has been received yet.
    EXPECT_FALSE(session->peekResponse(response));
    try {
        session->peekResponse(response);
        ADD_FAILURE() << "second peek";
    } catch (const AssertionViolationException& e) {
        EXPECT_EQ(e.message(), "!_responseReceived");
    }
    std::istream& body = session->receiveResponse(response);
    EXPECT_EQ(response.getStatus(), 200);
    // Content-Length 4 is ignored because the request was HEAD.
    EXPECT_EQ(readBody(body), "") << "a response to HEAD has no body";
    session->abort();
    EXPECT_FALSE(session->connected());
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

TEST(HTTPClientSessionTest, ARequestWithAnInjectedHeaderIsRefusedBeforeAnyByteIsSent)
{
    Log log;
    LoopbackServer server([&](StreamSocket& s) { log.add(readToEnd(s)); });
    auto session = sessionFor(server);
    session->setKeepAlive(true);
    HTTPRequest request(HTTPRequest::HTTP_POST, "/tunnel", HTTPMessage::HTTP_1_1);
    // The CR LF in the value would start a new header line, so the request must be refused.
    request.set("Authorization", "bearer tok\r\nX-Injected: 1");
    request.set("X-Porthaul-RemotePort", "22");
    try {
        session->sendRequest(request);
        ADD_FAILURE() << "the request was sent";
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(e.message(), "Control character in the value of the HTTP header field Authorization");
    }
    EXPECT_FALSE(session->connected()) << "the connection is closed, not left for the next request";
    session.reset();
    server.stop();
    EXPECT_EQ(server.failure(), "");
    // One connection was accepted, and it closed before any byte arrived.
    EXPECT_EQ(log.entries, std::vector<std::string>{""});
}

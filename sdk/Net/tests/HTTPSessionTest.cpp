// The bounds of an exchange as a whole (the deadline) and its abort from another thread,
// against loopback peers that answer too slowly or not at all.
#include "HTTPTestSupport.h"
#include "LoopbackServer.h"

#include "Tovra/Event.h"
#include "Tovra/HTTPClientSession.h"
#include "Tovra/HTTPRequest.h"
#include "Tovra/HTTPResponse.h"
#include "Tovra/NetException.h"
#include "Tovra/WebSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace Tovra;
using namespace Tovra::Net;
using namespace Tovra::Net::Testing;

namespace {

const Timespan ONE_SECOND(1, 0);
const Timespan TEN_SECONDS(10, 0);
// Generous against the one-second bounds, far below what the peers would take without them.
constexpr double PROMPT_SECONDS = 5.0;

// Runs f, which must throw E with message, and returns the seconds it took.
template <class E>
double secondsUntilThrow(const std::function<void()>& f, const std::string& message)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.message(), message) << e.displayText();
    } catch (const Exception& e) {
        ADD_FAILURE() << "unexpected " << e.displayText() << ", expected: " << message;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the request head, then answers one byte every 150 ms (about 40 s for the whole
// answer) until the client has gone or stop is set.
LoopbackServer::Script dripping(const std::string& answer, Event& stop)
{
    return [answer, &stop](StreamSocket& s) {
        Peer::readHead(s);
        s.setNoDelay(true);
        for (char c : answer) {
            if (stop.tryWait(150)) return;
            try {
                s.sendBytes(&c, 1);
            } catch (const Exception&) {
                return; // the client gave up: what the test wants
            }
        }
    };
}

// Reads the request head, tells heard, and says nothing until released (at most 10 s).
LoopbackServer::Script silent(Event& heard, Event& release)
{
    return [&heard, &release](StreamSocket& s) {
        Peer::readHead(s);
        heard.set();
        release.tryWait(10000);
    };
}

const std::string LONG_ANSWER = "HTTP/1.1 101 Switching Protocols\r\nX-Padding: " + std::string(250, 'p') + "\r\n\r\n";

void openWebSocket(HTTPClientSession& session)
{
    HTTPRequest request(HTTPRequest::HTTP_GET, "/ws", HTTPMessage::HTTP_1_1);
    HTTPResponse response;
    WebSocket ws(session, request, response);
}

void getResponse(HTTPClientSession& session)
{
    HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    HTTPResponse response;
    session.receiveResponse(response);
}

} // namespace

// Every byte restarts a receive timeout; only a deadline over the whole opening ends it.
TEST(HTTPSessionDeadlineTest, AnAnswerDrippedByteByByteTimesOutAsAWhole)
{
    struct Case {
        const char* what;
        bool throughProxy;
        Timespan connect, receive;
        std::function<void(HTTPClientSession&)> exchange;
        std::string message;
    };
    const Case cases[] = {
        {"WebSocket opening", false, ONE_SECOND, ONE_SECOND, openWebSocket, "Timed out opening the WebSocket connection"},
        {"WebSocket opening through a proxy", true, ONE_SECOND, ONE_SECOND, openWebSocket,
         "Timed out opening the WebSocket connection"},
        {"plain request", false, TEN_SECONDS, ONE_SECOND, getResponse, "Timed out reading the HTTP response header"},
        {"plain proxy tunnel", true, ONE_SECOND, TEN_SECONDS,
         [](HTTPClientSession& session) { session.proxyConnect(); }, "Timed out connecting to the HTTP server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Event stop;
        const std::string proxyAnswer = "HTTP/1.1 200 Connection established\r\n" + LONG_ANSWER;
        LoopbackServer server(dripping(c.throughProxy ? proxyAnswer : LONG_ANSWER, stop));
        // Through the proxy, the server's address is never reached: the proxy drips its answer.
        HTTPClientSession session("127.0.0.1", server.port(),
                                  c.throughProxy ? proxyConfigAt(server.port()) : ProxyConfig());
        session.setTimeout(c.connect, ONE_SECOND, c.receive);
        const double taken = secondsUntilThrow<TimeoutException>([&] { c.exchange(session); }, c.message);
        EXPECT_LT(taken, PROMPT_SECONDS);
        stop.set();
        server.stop();
        EXPECT_EQ(server.failure(), "");
    }
}

TEST(HTTPSessionDeadlineTest, AFastAnswerWithinTheDeadlineIsUnaffected)
{
    LoopbackServer server([](StreamSocket& s) {
        Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    HTTPClientSession session("127.0.0.1", server.port(), ProxyConfig());
    session.setTimeout(ONE_SECOND);
    HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
    {
        // A deadline of the caller's own that ends long after the session's bounds.
        HTTPSession::Deadline outer(session, TEN_SECONDS, "outer");
        session.sendRequest(request);
        HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        std::string text;
        body >> text;
        EXPECT_EQ(text, "ok");
    }
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

// The shutdown wakes the waiting call on Linux; under Wine it does not, and the session's
// own look at the cancel flag ends the wait: both must be prompt.
TEST(HTTPSessionCancelTest, CancelFromAnotherThreadEndsAWaitForASilentPeer)
{
    struct Case {
        const char* what;
        bool throughProxy;
        std::function<void(HTTPClientSession&)> exchange;
    };
    const Case cases[] = {
        {"WebSocket opening", false, openWebSocket},
        {"WebSocket opening, in the proxy's CONNECT exchange", true, openWebSocket},
        {"plain request", false, getResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Event heard, release;
        LoopbackServer server(silent(heard, release));
        HTTPClientSession session("127.0.0.1", server.port(),
                                  c.throughProxy ? proxyConfigAt(server.port()) : ProxyConfig());
        session.setTimeout(TEN_SECONDS);
        std::thread canceller([&] {
            if (heard.tryWait(10000)) session.cancel();
        });
        const double taken =
            secondsUntilThrow<ConnectionAbortedException>([&] { c.exchange(session); }, "Connection aborted");
        canceller.join();
        EXPECT_LT(taken, PROMPT_SECONDS);
        EXPECT_TRUE(session.cancelled());
        release.set();
        server.stop();
        EXPECT_EQ(server.failure(), "");
    }
}

TEST(HTTPSessionCancelTest, ACancelledSessionFailsEveryLaterStepAtOnce)
{
    // Before the first connect: the port is closed, so any attempt would be refused instead.
    HTTPClientSession fresh("127.0.0.1", 1, ProxyConfig());
    fresh.cancel();
    secondsUntilThrow<ConnectionAbortedException>([&] { openWebSocket(fresh); }, "Connection aborted");
    secondsUntilThrow<ConnectionAbortedException>([&] { getResponse(fresh); }, "Connection aborted");
    EXPECT_FALSE(fresh.connected());

    // Between two requests on a kept-alive connection, and between sending and receiving.
    Event release;
    LoopbackServer server([&](StreamSocket& s) {
        Peer::readHead(s);
        Peer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        release.tryWait(10000);
    });
    HTTPClientSession session("127.0.0.1", server.port(), ProxyConfig());
    session.setTimeout(TEN_SECONDS);
    session.setKeepAlive(true);
    getResponse(session);
    HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
    HTTPResponse response;
    session.cancel();
    session.cancel(); // a second cancel changes nothing
    secondsUntilThrow<ConnectionAbortedException>([&] { session.sendRequest(request); }, "Connection aborted");
    secondsUntilThrow<ConnectionAbortedException>([&] { session.receiveResponse(response); }, "Connection aborted");
    release.set();
    server.stop();
    EXPECT_EQ(server.failure(), "");
}

#include "LoopbackServer.h"

#include "Tovra/ErrorHandler.h"
#include "Tovra/NetException.h"
#include "Tovra/TCPServer.h"
#include "Tovra/Timestamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#endif

using namespace Tovra;
using namespace Tovra::Net;

namespace {

constexpr long WAIT_MS = 10000;

using Tovra::Net::Testing::waitUntil;

// Holds connection objects inside run() until the test hands out permits, and records who
// reached run() on which thread.
class Gate {
public:
    struct Arrival {
        std::string threadName;
        bool noDelay;
        std::uint16_t peerPort;
    };

    void arrive(const Arrival& arrival)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _arrivals.push_back(arrival);
        _cond.notify_all();
    }
    // Waits for a permit; false when none came within the limit.
    bool pass(long milliseconds)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return _open || _permits > 0; }))
            return false;
        if (!_open) --_permits;
        return true;
    }
    bool waitArrived(std::size_t count, long milliseconds = WAIT_MS)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return _arrivals.size() >= count; });
    }
    void release(int permits)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _permits += permits;
        _cond.notify_all();
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
        _cond.notify_all();
    }
    std::vector<Arrival> arrivals()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _arrivals;
    }

private:
    std::mutex _mutex;
    std::condition_variable _cond;
    std::vector<Arrival> _arrivals;
    int _permits = 0;
    bool _open = false;
};

// Reports its arrival, waits at the gate, then answers one byte so the client can tell a
// served connection from a closed one.
class GatedConnection : public TCPServerConnection {
public:
    GatedConnection(const StreamSocket& socket, Gate& gate) : TCPServerConnection(socket), _gate(gate) {}

    void run() override
    {
        Thread* thread = Thread::current();
        _gate.arrive({thread ? thread->name() : std::string(), socket().getNoDelay(), socket().peerAddress().port()});
        if (_gate.pass(3 * WAIT_MS)) socket().sendBytes("x", 1);
    }

private:
    Gate& _gate;
};

class GatedFactory : public TCPServerConnectionFactory {
public:
    explicit GatedFactory(Gate& gate) : _gate(gate) {}
    TCPServerConnection* createConnection(const StreamSocket& socket) override
    {
        return new GatedConnection(socket, _gate);
    }

private:
    Gate& _gate;
};

// A client on loopback whose reads cannot hang.
class Client {
public:
    explicit Client(std::uint16_t port) : _socket(SocketAddress("127.0.0.1", port))
    {
        _socket.setReceiveTimeout(Timespan(WAIT_MS * Timespan::MILLISECONDS));
    }
    // 1 when the server answered, 0 on an orderly close, -1 on a reset or abort.
    int readAnswer()
    {
        char c = 0;
        try {
            return _socket.receiveBytes(&c, 1);
        } catch (const ConnectionResetException&) {
            return -1;
        } catch (const ConnectionAbortedException&) {
            return -1;
        }
    }
    std::uint16_t localPort() const { return _socket.address().port(); }

private:
    StreamSocket _socket;
};

class CapturingErrorHandler : public ErrorHandler {
public:
    CapturingErrorHandler() : _previous(ErrorHandler::set(this)) {}
    ~CapturingErrorHandler() override { ErrorHandler::set(_previous); }

    void exception(const Exception& exc) override { record(exc.displayText()); }
    void exception(const std::exception& exc) override { record(exc.what()); }
    void exception() override { record("unknown"); }

    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cond.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return _texts.size() >= count; });
    }
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _texts;
    }
    // When each exception came, in the order of texts().
    std::vector<std::chrono::steady_clock::time_point> times()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _times;
    }

private:
    void record(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _texts.push_back(text);
        _times.push_back(std::chrono::steady_clock::now());
        _cond.notify_all();
    }

    ErrorHandler* _previous;
    std::mutex _mutex;
    std::condition_variable _cond;
    std::vector<std::string> _texts;
    std::vector<std::chrono::steady_clock::time_point> _times;
};

// A server on a pool of its own, so that other tests' use of the default pool cannot take
// threads from under these. Declaration order makes teardown safe: the gate opens, the
// server stops, every pool thread finishes its target, and only then do the gate and the
// pool go.
class TCPServerTest : public ::testing::Test {
protected:
    ~TCPServerTest() override
    {
        gate.open();
        server.reset();
        pool.joinAll();
    }

    TCPServer& makeServer(TCPServerParams::Ptr pParams = {})
    {
        server = std::make_unique<TCPServer>(std::make_shared<GatedFactory>(gate), pool, listener, pParams);
        return *server;
    }
    std::unique_ptr<Client> connect() { return std::make_unique<Client>(server->port()); }

    ThreadPool pool{"tcptest", 2, 16, 60};
    Gate gate;
    ServerSocket listener{SocketAddress("127.0.0.1", 0)};
    std::unique_ptr<TCPServer> server;
};

} // namespace

TEST_F(TCPServerTest, FirstConnectionStartsOneThreadAndTheExtraThreadReturnsToThePool)
{
    makeServer().start();
    auto first = connect();
    ASSERT_TRUE(gate.waitArrived(1));
    EXPECT_EQ(server->currentThreads(), 1);
    auto second = connect();
    ASSERT_TRUE(gate.waitArrived(2));
    EXPECT_EQ(server->currentThreads(), 2);
    EXPECT_EQ(server->currentConnections(), 2);
    EXPECT_EQ(pool.used(), 2);
    for (const auto& arrival : gate.arrivals()) {
        EXPECT_EQ(arrival.threadName.rfind("TCPServerConnection (tcptest[#", 0), 0u) << arrival.threadName;
        EXPECT_TRUE(arrival.noDelay);
    }

    // Whichever finishes first sees another thread serving and an empty queue, so it leaves.
    gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return server->currentThreads() == 1 && pool.used() == 1; }));
    EXPECT_EQ(server->currentConnections(), 1);

    // The last one stays, waiting for more connections.
    gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return server->currentConnections() == 0; }));
    EXPECT_EQ(server->currentThreads(), 1);
    EXPECT_EQ(pool.used(), 1);
    EXPECT_EQ(server->totalConnections(), 2);
    EXPECT_EQ(server->maxConcurrentConnections(), 2);
    EXPECT_EQ(first->readAnswer(), 1);
    EXPECT_EQ(second->readAnswer(), 1);
}

TEST_F(TCPServerTest, SixteenServedAtOnceThenSixtyFourQueuedThenRefused)
{
    makeServer().start();
    EXPECT_EQ(server->maxThreads(), 16);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) clients.push_back(connect());
    ASSERT_TRUE(gate.waitArrived(16));
    EXPECT_EQ(server->currentThreads(), 16);
    EXPECT_EQ(server->currentConnections(), 16);

    clients.push_back(connect());
    ASSERT_TRUE(waitUntil([&] { return server->queuedConnections() == 1; }));
    EXPECT_EQ(gate.arrivals().size(), 16u);

    for (int i = 0; i < 63; ++i) clients.push_back(connect());
    ASSERT_TRUE(waitUntil([&] { return server->queuedConnections() == 64; }));

    Client refused(server->port());
    const int answer = refused.readAnswer();
    EXPECT_TRUE(answer == 0 || answer == -1) << answer;
    EXPECT_EQ(server->refusedConnections(), 1);
    EXPECT_EQ(server->queuedConnections(), 64);

    // One finished connection frees a thread for the oldest queued one, the 17th.
    gate.release(1);
    ASSERT_TRUE(gate.waitArrived(17));
    EXPECT_EQ(gate.arrivals()[16].peerPort, clients[16]->localPort());
    EXPECT_EQ(server->currentThreads(), 16);

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return server->totalConnections() == 80 && server->currentConnections() == 0; }));
    EXPECT_EQ(server->maxConcurrentConnections(), 16);
    EXPECT_EQ(server->queuedConnections(), 0);
    for (auto& client : clients) EXPECT_EQ(client->readAnswer(), 1);
}

TEST_F(TCPServerTest, StopClosesQueuedConnectionsButLetsRunningOnesFinish)
{
    TCPServerParams::Ptr pParams(new TCPServerParams);
    pParams->setMaxThreads(1);
    makeServer(pParams).start();
    auto running = connect();
    ASSERT_TRUE(gate.waitArrived(1));
    auto queued = connect();
    ASSERT_TRUE(waitUntil([&] { return server->queuedConnections() == 1; }));
    EXPECT_EQ(server->currentThreads(), 1);

    server->stop();
    const int answer = queued->readAnswer();
    EXPECT_TRUE(answer == 0 || answer == -1) << answer;
    EXPECT_EQ(server->queuedConnections(), 0);
    EXPECT_EQ(server->currentConnections(), 1);

    gate.release(1);
    EXPECT_EQ(running->readAnswer(), 1);
    ASSERT_TRUE(waitUntil([&] { return server->currentThreads() == 0; }));
    EXPECT_EQ(gate.arrivals().size(), 1u);
}

TEST_F(TCPServerTest, StopWithoutConnectionsReturnsWithinAboutOnePollInterval)
{
    makeServer().start();
    // Idle through a few poll intervals first, so that stop meets the acceptor inside a poll
    // rather than before its first one.
    Thread::sleep(600);
    Timestamp started;
    server->stop();
    const auto elapsedMs = started.elapsed() / Timespan::MILLISECONDS;
    std::cout << "[          ] stop took " << elapsedMs << " ms\n";
    EXPECT_LT(elapsedMs, 5000) << "stop should end the acceptor within one poll interval";
    EXPECT_EQ(server->currentThreads(), 0);
}

TEST_F(TCPServerTest, StartingARunningServerIsAnAssertionFailure)
{
    makeServer().start();
    try {
        server->start();
        FAIL() << "second start accepted";
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "_stopped");
    }
    // Still serving after the refused start.
    auto client = connect();
    ASSERT_TRUE(gate.waitArrived(1));
    gate.release(1);
    EXPECT_EQ(client->readAnswer(), 1);
}

TEST_F(TCPServerTest, WithoutAPoolServesOnTheDefaultPool)
{
    Gate defaultGate;
    ServerSocket socket(SocketAddress("127.0.0.1", 0));
    TCPServer onDefault(std::make_shared<GatedFactory>(defaultGate), socket);
    EXPECT_EQ(onDefault.maxThreads(), ThreadPool::defaultPool().capacity());
    onDefault.start();
    Client client(onDefault.port());
    ASSERT_TRUE(defaultGate.waitArrived(1));
    defaultGate.release(1);
    EXPECT_EQ(client.readAnswer(), 1);
    EXPECT_EQ(defaultGate.arrivals()[0].threadName.rfind("TCPServerConnection (default[#", 0), 0u)
        << defaultGate.arrivals()[0].threadName;
    onDefault.stop();
    // The default pool is shared with the other tests: its thread must be back before the gate goes.
    ASSERT_TRUE(waitUntil([&] { return onDefault.currentThreads() == 0; }));
}

namespace {

class ThrowingConnection : public TCPServerConnection {
public:
    using TCPServerConnection::TCPServerConnection;
    void run() override { throw IOException("connection failed"); }
};

// Fails the first connection the given way, then serves normally.
class FailingOnceFactory : public TCPServerConnectionFactory {
public:
    enum Mode { RUN_THROWS, RETURNS_NULL, FACTORY_THROWS };
    FailingOnceFactory(Mode mode, Gate& gate) : _mode(mode), _gate(gate) {}

    TCPServerConnection* createConnection(const StreamSocket& socket) override
    {
        if (_created++ > 0) return new GatedConnection(socket, _gate);
        switch (_mode) {
        case RUN_THROWS: return _throwing.createConnection(socket);
        case RETURNS_NULL: return nullptr;
        case FACTORY_THROWS: break;
        }
        throw InvalidArgumentException("no connection for you");
    }

private:
    Mode _mode;
    Gate& _gate;
    std::atomic<int> _created{0};
    TCPServerConnectionFactoryImpl<ThrowingConnection> _throwing;
};

} // namespace

TEST_F(TCPServerTest, ConnectionFailuresGoToTheErrorHandlerAndServingGoesOn)
{
    const struct {
        FailingOnceFactory::Mode mode;
        const char* expected;
    } cases[] = {
        {FailingOnceFactory::RUN_THROWS, "I/O error: connection failed"},
        {FailingOnceFactory::RETURNS_NULL, "Assertion violation: pConnection.get()"},
        {FailingOnceFactory::FACTORY_THROWS, "Invalid argument: no connection for you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        CapturingErrorHandler handler;
        Gate caseGate;
        ServerSocket socket(SocketAddress("127.0.0.1", 0));
        {
            TCPServer failing(std::make_shared<FailingOnceFactory>(c.mode, caseGate), pool, socket);
            failing.start();
            Client faulty(failing.port());
            ASSERT_TRUE(handler.waitFor(1));
            EXPECT_EQ(handler.texts()[0], c.expected);
            const int answer = faulty.readAnswer();
            EXPECT_TRUE(answer == 0 || answer == -1) << answer;

            Client next(failing.port());
            ASSERT_TRUE(caseGate.waitArrived(1));
            caseGate.release(1);
            EXPECT_EQ(next.readAnswer(), 1);
            EXPECT_TRUE(waitUntil([&] { return failing.currentThreads() == 1; }));
        }
        pool.joinAll();
    }
}

TEST_F(TCPServerTest, ParametersAndConstructorContracts)
{
    TCPServerParams::Ptr pParams(new TCPServerParams);
    EXPECT_EQ(pParams->getThreadIdleTime(), Timespan(10, 0));
    EXPECT_EQ(pParams->getMaxThreads(), 0);
    EXPECT_EQ(pParams->getMaxQueued(), 64);
    EXPECT_EQ(pParams->getThreadPriority(), Thread::PRIO_NORMAL);
    EXPECT_THROW(pParams->setMaxThreads(0), AssertionViolationException);
    EXPECT_THROW(pParams->setMaxQueued(-1), AssertionViolationException);
    EXPECT_THROW(pParams->setThreadIdleTime(Timespan(0)), AssertionViolationException);

    // Without parameters the dispatcher takes the pool's capacity as its thread limit.
    TCPServerDispatcher::Ptr pDispatcher(new TCPServerDispatcher(std::make_shared<GatedFactory>(gate), pool));
    EXPECT_EQ(pDispatcher->maxThreads(), 16);
    EXPECT_EQ(pDispatcher->params().getMaxQueued(), 64);

    try {
        TCPServer noFactory(nullptr, pool, listener);
        FAIL() << "server without a factory";
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "pFactory");
    }

    // Asking for more threads than the pool has grows the pool.
    pParams->setMaxThreads(20);
    makeServer(pParams);
    EXPECT_EQ(pool.capacity(), 20);
    EXPECT_EQ(server->maxThreads(), 20);
    EXPECT_EQ(server->port(), listener.address().port());
    EXPECT_EQ(server->socket(), listener);
}

#ifndef _WIN32
TEST_F(TCPServerTest, FailingAcceptPausesInsteadOfSpinningAndServingGoesOnAfterwards)
{
    CapturingErrorHandler handler;
    makeServer().start();
    // A listening socket whose receiving side is shut down stops listening but stays readable,
    // so every accept fails at once, as it does when the process has no descriptor left: without
    // a pause the loop would fail thousands of times a second.
    const int fd = listener.impl()->sockfd();
    ASSERT_EQ(::shutdown(fd, SHUT_RD), 0) << errno;
    ASSERT_TRUE(handler.waitFor(3));
    ASSERT_EQ(::listen(fd, 64), 0) << errno;
    const std::vector<std::string> texts = handler.texts();
    EXPECT_EQ(texts[0], "Invalid argument");
    const auto times = handler.times();
    EXPECT_GE(times[2] - times[0], std::chrono::milliseconds(2 * 40));

    auto client = connect();
    ASSERT_TRUE(gate.waitArrived(1));
    gate.release(1);
    EXPECT_EQ(client->readAnswer(), 1);
}
#endif

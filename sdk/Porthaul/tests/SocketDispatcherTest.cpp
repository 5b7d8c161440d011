#include "Tovra/Porthaul/SocketDispatcher.h"

#include "LoopbackServer.h"
#include "SocketPair.h"
#include "Tovra/Event.h"
#include "Tovra/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace Tovra;
using namespace Tovra::Porthaul;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::SocketPair;
using Tovra::Net::Testing::waitUntil;

namespace {

// Records what the dispatcher hands it. Optionally blocks inside readable until released, and
// can remove its socket when the peer closes.
class RecordingHandler : public SocketDispatcher::SocketHandler {
public:
    void readable(SocketDispatcher& dispatcher, StreamSocket& socket) override
    {
        const int inside = ++_inside;
        if (inside > 1) _overlapped = true;
        if (++readables == 1) socketsAtFirstRead = dispatcher.socketCount();
        if (blockReads) {
            entered.set();
            unblock.wait();
        }
        char buffer[4096];
        const int n = socket.receiveBytes(buffer, int(sizeof buffer));
        if (n > 0) {
            std::lock_guard<std::mutex> lock(_mutex);
            _data.append(buffer, std::size_t(n));
        } else {
            ++endsOfStream;
            if (removeOnEnd) dispatcher.removeSocket(socket);
        }
        --_inside;
        // Asked right after this read, within the worker's turn.
        _turnOver = n <= 0 || giveBackAtOnce;
    }
    // Read, except right after a read that ended the turn: the worker then gives the socket
    // back without waiting for more, and the dispatcher's next question gets Read again.
    Interest interest() const override { return _turnOver.exchange(false) ? Interest::None : Interest::Read; }
    void exception(SocketDispatcher&, StreamSocket&) override { ++exceptions; }
    void timeout(SocketDispatcher&, StreamSocket&) override { ++timeouts; }

    std::string data()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _data;
    }
    bool overlapped() const { return _overlapped; }

    std::atomic<int> readables{0};
    std::atomic<int> socketsAtFirstRead{-1};
    std::atomic<int> endsOfStream{0};
    std::atomic<int> exceptions{0};
    std::atomic<int> timeouts{0};
    bool blockReads = false;
    bool removeOnEnd = false;
    // Each read ends the worker's turn, so that it gives the socket back without waiting.
    bool giveBackAtOnce = false;
    Event entered;
    Event unblock;

private:
    std::atomic<int> _inside{0};
    std::atomic<bool> _overlapped{false};
    mutable std::atomic<bool> _turnOver{false};
    std::mutex _mutex;
    std::string _data;
};

using Handler = AutoPtr<RecordingHandler>;

class SocketDispatcherTest : public ::testing::Test {
protected:
    SocketDispatcher::Ptr dispatcher = std::make_shared<SocketDispatcher>(4, Timespan(5000), 10);
};

} // namespace

TEST_F(SocketDispatcherTest, DataAndHangUpReachTheHandlerAsReadable)
{
    SocketPair pair;
    Handler handler(new RecordingHandler);
    handler->removeOnEnd = true;
    dispatcher->addSocket(pair.server, handler, Timespan(0));
    EXPECT_EQ(dispatcher->socketCount(), 1);

    pair.client.sendBytes("hello ", 6);
    ASSERT_TRUE(waitUntil([&] { return handler->data() == "hello "; }));
    pair.client.sendBytes("world", 5);
    ASSERT_TRUE(waitUntil([&] { return handler->data() == "hello world"; }));
    pair.client.close();
    ASSERT_TRUE(waitUntil([&] { return handler->endsOfStream.load() == 1; }));
    // The handler removed its socket from a worker thread.
    ASSERT_TRUE(waitUntil([&] { return dispatcher->socketCount() == 0; }));
    // The worker's task lets go of the handler once the handler has returned.
    EXPECT_TRUE(waitUntil([&] { return handler->referenceCount() == 1; }));
}

TEST_F(SocketDispatcherTest, IdleTimeoutRepeatsAfterEachPeriodAndZeroMeansNone)
{
    SocketPair timed;
    SocketPair untimed;
    Handler timedHandler(new RecordingHandler);
    Handler untimedHandler(new RecordingHandler);
    dispatcher->addSocket(timed.server, timedHandler, Timespan(30000));
    dispatcher->addSocket(untimed.server, untimedHandler, Timespan(0));

    // Three time-outs of the 30 ms socket prove that far more than its period went by.
    ASSERT_TRUE(waitUntil([&] { return timedHandler->timeouts.load() >= 3; }));
    EXPECT_EQ(untimedHandler->timeouts.load(), 0);
    EXPECT_EQ(timedHandler->readables.load(), 0);
}

TEST_F(SocketDispatcherTest, SocketsAddedTogetherAreAllInBeforeTheFirstEventAndLeaveTogether)
{
    // The first socket has data waiting before it is registered: with one task per socket its
    // handler would usually run while the second is not in yet.
    SocketPair first;
    SocketPair second;
    SocketPair stranger;
    first.client.sendBytes("a", 1);
    Handler firstHandler(new RecordingHandler);
    Handler secondHandler(new RecordingHandler);
    dispatcher->addSockets({{first.server, firstHandler, Timespan(0)}, {second.server, secondHandler, Timespan(30000)}});
    ASSERT_TRUE(waitUntil([&] { return firstHandler->data() == "a"; }));
    EXPECT_EQ(firstHandler->socketsAtFirstRead.load(), 2);
    // Each keeps its own time-out.
    ASSERT_TRUE(waitUntil([&] { return secondHandler->timeouts.load() >= 1; }));
    EXPECT_EQ(firstHandler->timeouts.load(), 0);

    EXPECT_NO_THROW(dispatcher->removeSockets({first.server, stranger.server, second.server}));
    EXPECT_EQ(dispatcher->socketCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return firstHandler->referenceCount() == 1 && secondHandler->referenceCount() == 1; }));
}

TEST_F(SocketDispatcherTest, AHeldSocketNeitherDispatchesAgainNorTimesOut)
{
    SocketPair held;
    SocketPair clock;
    Handler heldHandler(new RecordingHandler);
    Handler clockHandler(new RecordingHandler);
    heldHandler->blockReads = true;
    dispatcher->addSocket(held.server, heldHandler, Timespan(20000));
    dispatcher->addSocket(clock.server, clockHandler, Timespan(20000));

    held.client.sendBytes("a", 1);
    ASSERT_TRUE(heldHandler->entered.tryWait(10000));
    held.client.sendBytes("b", 1);
    // While the worker holds the socket, let several of its time-out periods pass.
    ASSERT_TRUE(waitUntil([&] { return clockHandler->timeouts.load() >= 4; }));
    EXPECT_EQ(heldHandler->timeouts.load(), 0);
    EXPECT_EQ(heldHandler->readables.load(), 1);

    heldHandler->blockReads = false;
    heldHandler->unblock.set();
    ASSERT_TRUE(waitUntil([&] { return heldHandler->data() == "ab"; }));
    EXPECT_FALSE(heldHandler->overlapped());
}

TEST_F(SocketDispatcherTest, RegisteringAgainReplacesHandlerAndTimeout)
{
    SocketPair pair;
    Handler first(new RecordingHandler);
    Handler second(new RecordingHandler);
    dispatcher->addSocket(pair.server, first, Timespan(10000));
    dispatcher->addSocket(pair.server, second, Timespan(0));
    EXPECT_EQ(dispatcher->socketCount(), 1);
    EXPECT_EQ(first->referenceCount(), 1);

    pair.client.sendBytes("x", 1);
    ASSERT_TRUE(waitUntil([&] { return second->data() == "x"; }));
    EXPECT_EQ(first->readables.load() + first->timeouts.load(), 0);
    EXPECT_EQ(second->timeouts.load(), 0);
}

TEST_F(SocketDispatcherTest, RemovingReleasesTheHandlerAndUnknownSocketsAreNoError)
{
    SocketPair pair;
    SocketPair stranger;
    Handler handler(new RecordingHandler);
    dispatcher->addSocket(pair.server, handler, Timespan(0));
    EXPECT_NO_THROW(dispatcher->removeSocket(stranger.server));
    EXPECT_EQ(dispatcher->socketCount(), 1);
    dispatcher->removeSocket(pair.server);
    EXPECT_EQ(dispatcher->socketCount(), 0);
    EXPECT_EQ(handler->referenceCount(), 1);

    pair.client.sendBytes("ignored", 7);
    SocketPair probe;
    Handler probeHandler(new RecordingHandler);
    dispatcher->addSocket(probe.server, probeHandler, Timespan(0));
    probe.client.sendBytes("p", 1);
    ASSERT_TRUE(waitUntil([&] { return probeHandler->data() == "p"; }));
    EXPECT_EQ(handler->readables.load(), 0);
}

TEST_F(SocketDispatcherTest, StopTwiceThenDestroyStopsOnceAndReleasesHandlers)
{
    SocketPair pair;
    Handler handler(new RecordingHandler);
    dispatcher->addSocket(pair.server, handler, Timespan(0));
    dispatcher->stop();
    EXPECT_EQ(handler->referenceCount(), 1);
    EXPECT_NO_THROW(dispatcher->stop());
    // Removing after stop is done at once; adding can never happen.
    EXPECT_NO_THROW(dispatcher->removeSocket(pair.server));
    EXPECT_THROW(dispatcher->addSocket(pair.server, handler, Timespan(0)), TimeoutException);
    dispatcher.reset();
    EXPECT_EQ(handler->referenceCount(), 1);
}

TEST_F(SocketDispatcherTest, ManySocketsAreServedByFewWorkers)
{
    constexpr int count = 40;
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<Handler> handlers;
    for (int i = 0; i < count; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        handlers.emplace_back(new RecordingHandler);
        dispatcher->addSocket(pairs.back()->server, handlers.back(), Timespan(0));
    }
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < count; ++i) pairs[std::size_t(i)]->client.sendBytes("z", 1);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(waitUntil([&] { return handlers[std::size_t(i)]->data() == "zzz"; })) << i;
}

TEST_F(SocketDispatcherTest, SocketRegisteredWithDataWaitingIsReadAgainAfterwards)
{
    // Data that is already there at registration is handed to a worker at once; the socket
    // must be polled again once the worker gives it back, however soon that happens.
    for (int i = 0; i < 60; ++i) {
        SocketPair pair;
        Handler handler(new RecordingHandler);
        handler->giveBackAtOnce = true;
        pair.client.sendBytes("a", 1);
        ASSERT_TRUE(waitUntil([&] { return pair.server.available() == 1; }));
        dispatcher->addSocket(pair.server, handler, Timespan(0));
        ASSERT_TRUE(waitUntil([&] { return handler->data() == "a"; })) << i;
        pair.client.sendBytes("b", 1);
        ASSERT_TRUE(waitUntil([&] { return handler->data() == "ab"; }, std::chrono::seconds(2))) << i;
        dispatcher->removeSocket(pair.server);
    }
}

namespace {

// Waits for what interest() says, and counts writable events.
class InterestHandler : public RecordingHandler {
public:
    Interest interest() const override
    {
        if (pending.exchange(false)) return Interest::Pending;
        return mode.load();
    }
    void writable(SocketDispatcher&, StreamSocket&) override
    {
        ++writables;
        // Asked once: the next poll waits for what the test sets next.
        mode = Interest::None;
    }

    std::atomic<Interest> mode{Interest::None};
    mutable std::atomic<bool> pending{false};
    std::atomic<int> writables{0};
};

} // namespace

TEST_F(SocketDispatcherTest, AnIdleSocketWaitsForWhatItsHandlerAsks)
{
    SocketPair pair;
    AutoPtr<InterestHandler> handler(new InterestHandler);
    dispatcher->addSocket(pair.server, handler, Timespan(0));
    pair.client.sendBytes("x", 1);
    // A socket that asks for nothing is not read, however long its data waits.
    EXPECT_FALSE(waitUntil([&] { return handler->readables.load() > 0; }, std::chrono::milliseconds(200)));

    handler->mode = Interest::Read;
    dispatcher->interestChanged();
    ASSERT_TRUE(waitUntil([&] { return handler->data() == "x"; }));

    handler->mode = Interest::Write;
    dispatcher->interestChanged();
    ASSERT_TRUE(waitUntil([&] { return handler->writables.load() == 1; }));
    EXPECT_EQ(handler->readables.load(), 1);
}

namespace {

// Counts how often the dispatcher asks what the socket waits for.
class AskCountingHandler : public RecordingHandler {
public:
    Interest interest() const override
    {
        ++asked;
        return Interest::Read;
    }

    mutable std::atomic<int> asked{0};
};

} // namespace

TEST_F(SocketDispatcherTest, AnIdleSocketIsAskedAgainOnlyAfterAnEventOrAnAnnouncedChange)
{
    SocketPair pair;
    AutoPtr<AskCountingHandler> handler(new AskCountingHandler);
    dispatcher->addSocket(pair.server, handler, Timespan(0));
    ASSERT_TRUE(waitUntil([&] { return handler->asked.load() >= 1; }));
    // Idle, the dispatcher passes every 5 to 20 ms; none of those passes asks again.
    EXPECT_FALSE(waitUntil([&] { return handler->asked.load() > 2; }, std::chrono::milliseconds(300)));

    int before = handler->asked.load();
    dispatcher->interestChanged();
    EXPECT_TRUE(waitUntil([&] { return handler->asked.load() > before; }));

    // After an event the socket is asked again and waits for the next data as before.
    before = handler->asked.load();
    pair.client.sendBytes("a", 1);
    ASSERT_TRUE(waitUntil([&] { return handler->data() == "a"; }));
    EXPECT_TRUE(waitUntil([&] { return handler->asked.load() > before; }));
    pair.client.sendBytes("b", 1);
    EXPECT_TRUE(waitUntil([&] { return handler->data() == "ab"; }));
}

TEST_F(SocketDispatcherTest, BufferedWorkIsHandedToAWorkerWithoutPolling)
{
    SocketPair pair;
    AutoPtr<InterestHandler> handler(new InterestHandler);
    handler->giveBackAtOnce = true;
    pair.server.setBlocking(false);
    dispatcher->addSocket(pair.server, handler, Timespan(0));
    // Nothing arrives on the socket: only the handler knows it has work.
    handler->pending = true;
    dispatcher->interestChanged();
    ASSERT_TRUE(waitUntil([&] { return handler->readables.load() == 1; }));
    EXPECT_EQ(handler->data(), "");
}

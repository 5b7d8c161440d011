/*
 * Tests AsyncChannel, which queues logged messages for a worker that passes them to a target
 * channel. The tests check four things: messages arrive in order; close() drains the queue and a
 * later log() starts delivery again; a bounded queue drops the surplus and reports how many were
 * dropped; an exception from the target goes to the ErrorHandler without stopping delivery. The
 * last test covers the "channel", "queueSize" and "priority" properties. RecordingChannel keeps
 * what reached the target. GateChannel holds the worker inside its log() until unblock() is
 * called.
 */
#include "RecordingChannel.h"

#include "Tovra/AsyncChannel.h"
#include "Tovra/ErrorHandler.h"
#include "Tovra/LoggingRegistry.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Tovra;
using TovraTest::GateChannel;
using TovraTest::RecordingChannel;

namespace {

// Every test message has source "Async" and notice priority, which the drop-report checks later
// compare against.
Message message(const std::string& text) { return Message("Async", text, Message::PRIO_NOTICE); }

// Throws only for the text "fail", so one delivery fails while later messages still reach the
// recording base class.
class FailingChannel : public RecordingChannel {
public:
    void log(const Message& msg) override
    {
        if (msg.getText() == "fail") throw WriteFileException("disk full");
        RecordingChannel::log(msg);
    }
};

class CountingErrorHandler : public ErrorHandler {
public:
    // Counts only the "disk full" exception thrown by FailingChannel, so the expected count of one
    // means that exception was reported exactly once.
    void exception(const Exception& exc) override
    {
        if (exc.message() == "disk full") ++count;
    }
    std::atomic<int> count{0};
};

} // namespace

TEST(AsyncChannelTest, DeliversInOrderAndCloseDrainsTheQueue)
{
    RecordingChannel::Ptr pTarget = new RecordingChannel;
    AsyncChannel::Ptr pChannel = new AsyncChannel(pTarget);
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back(std::to_string(i));
        pChannel->log(message(expected.back()));
    }
    // close() returns only after the queue is delivered, so all 200 texts can be compared in order
    // right away.
    pChannel->close();
    EXPECT_EQ(pTarget->texts(), expected);

    pChannel->log(message("after close")); // the next message starts the worker again
    pChannel->close();
    EXPECT_EQ(pTarget->texts().back(), "after close");
}

TEST(AsyncChannelTest, FullQueueDropsAndReportsTheCount)
{
    GateChannel::Ptr pTarget = new GateChannel;
    AsyncChannel::Ptr pChannel = new AsyncChannel(pTarget);
    // A queue of two is set before any message is logged, so it holds from the first message on.
    pChannel->setProperty("queueSize", "2");

    // The worker takes "blocker" and waits in the target, so it takes nothing else meanwhile.
    pChannel->log(message("blocker"));
    ASSERT_TRUE(pTarget->entered.tryWait(5000));
    // The worker is stuck on "blocker", so m1 and m2 fill the two places and m3, m4 and m5 are
    // dropped: three drops.
    for (int i = 1; i <= 5; ++i) pChannel->log(message("m" + std::to_string(i)));
    pTarget->unblock();
    // Waits for blocker, m1 and m2. The drop count is reported only when the next message, "next",
    // is accepted.
    ASSERT_TRUE(pTarget->waitFor(3));

    pChannel->log(message("next"));
    pChannel->close();
    const auto received = pTarget->messages();
    // The report comes as a message of its own, just before the next accepted message.
    EXPECT_EQ(pTarget->texts(), (std::vector<std::string>{"blocker", "m1", "m2", "Dropped 3 messages.", "next"}));
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[3].getPriority(), Message::PRIO_NOTICE);
    EXPECT_EQ(received[3].getSource(), "Async");
}

TEST(AsyncChannelTest, TargetFailureGoesToErrorHandlerAndDeliveryContinues)
{
    CountingErrorHandler handler;
    // set() returns the handler it replaces. That handler is restored before the local handler
    // goes out of scope.
    ErrorHandler* previous = ErrorHandler::set(&handler);
    RecordingChannel::Ptr pTarget = new FailingChannel;
    AsyncChannel::Ptr pChannel = new AsyncChannel(pTarget);
    pChannel->log(message("fail"));
    pChannel->log(message("ok"));
    // close() drains the queue first, so the count is read only after both messages were handled.
    pChannel->close();
    ErrorHandler::set(previous);
    EXPECT_EQ(handler.count, 1);
    EXPECT_EQ(pTarget->texts(), std::vector<std::string>{"ok"});
}

TEST(AsyncChannelTest, Properties)
{
    RecordingChannel::Ptr pTarget = new RecordingChannel;
    // The "channel" property looks names up in the default registry. The name is unregistered
    // afterwards so no other test sees it.
    LoggingRegistry::defaultRegistry().registerChannel("asyncTarget", pTarget);
    AsyncChannel::Ptr pChannel = new AsyncChannel;
    pChannel->setProperty("channel", "asyncTarget");
    EXPECT_EQ(pChannel->getChannel().get(), pTarget.get());
    LoggingRegistry::defaultRegistry().unregisterChannel("asyncTarget");

    // "none" means unlimited. A group separator is accepted and dropped, so "1,000" reads back as
    // "1000". "none", "unlimited" and "" all reset a limit, while a non-number or a negative count
    // throws SyntaxException.
    EXPECT_EQ(pChannel->getProperty("queueSize"), "none");
    pChannel->setProperty("queueSize", "1,000");
    EXPECT_EQ(pChannel->getProperty("queueSize"), "1000");
    for (const char* unlimited : {"none", "unlimited", ""}) {
        pChannel->setProperty("queueSize", "5");
        pChannel->setProperty("queueSize", unlimited);
        EXPECT_EQ(pChannel->getProperty("queueSize"), "none") << unlimited;
    }
    EXPECT_THROW(pChannel->setProperty("queueSize", "many"), SyntaxException);
    EXPECT_THROW(pChannel->setProperty("queueSize", "-1"), SyntaxException);

    EXPECT_EQ(pChannel->getProperty("priority"), "normal");
    pChannel->setProperty("priority", "highest");
    EXPECT_EQ(pChannel->getProperty("priority"), "highest");
    try {
        pChannel->setProperty("priority", "urgent");
        FAIL();
    } catch (const InvalidArgumentException& exc) {
        EXPECT_EQ(exc.message(), "thread priority: urgent");
    }
    EXPECT_THROW(pChannel->setProperty("channel", "unregistered"), NotFoundException);
    // "path" belongs to no AsyncChannel property, so it is refused rather than passed on.
    EXPECT_THROW(pChannel->setProperty("path", "x"), PropertyNotSupportedException);
}

#include "Tovra/ErrorHandler.h"
#include "Tovra/Event.h"
#include "Tovra/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

using namespace Tovra;

TEST(ThreadTest, RunsTargetWithNameAndDistinctIds)
{
    Thread a("alpha"), b;
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(Thread::current(), nullptr);
    EXPECT_EQ(Thread::currentId(), 0);

    Thread* seen = nullptr;
    std::string seenName;
    a.start([&] {
        seen = Thread::current();
        seenName = Thread::current()->name();
    });
    a.join();
    EXPECT_EQ(seen, &a);
    EXPECT_EQ(seenName, "alpha");
    EXPECT_FALSE(a.isRunning());
}

TEST(ThreadTest, TryJoinTimesOutWhileRunning)
{
    Event release;
    Thread t;
    t.start([&] { release.wait(); });
    EXPECT_FALSE(t.tryJoin(20));
    release.set();
    EXPECT_TRUE(t.tryJoin(5000));
}

TEST(ThreadTest, EscapingExceptionGoesToErrorHandler)
{
    struct Recorder : ErrorHandler {
        std::string text;
        Event seen;
        void exception(const Exception& exc) override { text = exc.displayText(); seen.set(); }
    } recorder;
    ErrorHandler* previous = ErrorHandler::set(&recorder);
    Thread t;
    t.start([] { throw IOException("disk gone"); });
    EXPECT_TRUE(recorder.seen.tryWait(5000));
    t.join();
    ErrorHandler::set(previous);
    EXPECT_EQ(recorder.text, "I/O error: disk gone");
}

// The body drops the last reference to its own Thread. The closure (and with it the body's
// captures) is destroyed only after the thread's last step, so the signal below comes after
// every write the thread makes; a sanitizer build reports any of them that hit the freed object.
TEST(ThreadTest, ThreadDestroyedByItsOwnBodyEndsCleanly)
{
    struct Signal {
        std::shared_ptr<Event> gone = std::make_shared<Event>(Event::EVENT_MANUALRESET);
        ~Signal() { gone->set(); }
    };
    auto signal = std::make_shared<Signal>();
    const std::shared_ptr<Event> gone = signal->gone;
    auto* thread = new Thread("self-owned");
    std::atomic<bool> sawItself{false};
    thread->start([thread, &sawItself, signal = std::move(signal)] {
        sawItself = Thread::current() == thread;
        delete thread;
    });
    ASSERT_TRUE(gone->tryWait(5000));
    EXPECT_TRUE(sawItself);
}

#ifdef _WIN32
#include <windows.h>

TEST(ThreadTest, PriorityReachesTheOsThread)
{
    int atStart = 0, afterChange = 0;
    Thread t;
    t.setPriority(Thread::PRIO_LOW);
    t.start([&] {
        atStart = ::GetThreadPriority(::GetCurrentThread());
        Thread::current()->setPriority(Thread::PRIO_NORMAL);
        afterChange = ::GetThreadPriority(::GetCurrentThread());
    });
    t.join();
    EXPECT_EQ(atStart, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(afterChange, THREAD_PRIORITY_NORMAL);
}
#endif

TEST(EventTest, AutoResetConsumesTheSignal)
{
    Event e;
    EXPECT_FALSE(e.tryWait(1));
    e.set();
    EXPECT_TRUE(e.tryWait(1));
    EXPECT_FALSE(e.tryWait(1));
    EXPECT_THROW(e.wait(1), TimeoutException);

    Event manual(Event::EVENT_MANUALRESET);
    manual.set();
    EXPECT_TRUE(manual.tryWait(1));
    EXPECT_TRUE(manual.tryWait(1));
    manual.reset();
    EXPECT_FALSE(manual.tryWait(1));
}

TEST(EventTest, WakesAThreadWaitingInAnotherThread)
{
    Event go, done;
    Thread t;
    t.start([&] {
        if (go.tryWait(5000)) done.set();
    });
    go.set();
    EXPECT_TRUE(done.tryWait(5000));
    t.join();
}

#include "Tovra/Event.h"
#include "Tovra/Exception.h"
#include "Tovra/ThreadPool.h"
#include "Tovra/Timestamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace Tovra;

namespace {

// A target that reports where it ran and waits until the test lets it finish.
class Blocker : public Runnable {
public:
    void run() override
    {
        thread = Thread::current();
        name = thread ? thread->name() : std::string();
        started.set();
        release.tryWait(10000);
        finished.set();
    }
    Thread* thread = nullptr;
    std::string name;
    Event started, release, finished;
};

Timestamp::TimeVal gNow = 0;
Timestamp::TimeVal fakeNow() { return gNow; }

class FakeClock {
public:
    FakeClock() { gNow = Timestamp::systemNow(); Timestamp::setClock(&fakeNow); }
    ~FakeClock() { Timestamp::setClock(nullptr); }
    void advanceSeconds(int s) { gNow += Timespan::TimeDiff(s) * Timespan::SECONDS; }
};

} // namespace

TEST(ThreadPoolTest, NamesThreadsAndReusesAnIdleOne)
{
    ThreadPool pool("pool", 2, 4, 60);
    EXPECT_EQ(pool.allocated(), 2);
    Blocker first;
    pool.start(first, "Worker");
    ASSERT_TRUE(first.started.tryWait(5000));
    EXPECT_EQ(first.name, "Worker (pool[#1])");
    first.release.set();
    ASSERT_TRUE(first.finished.tryWait(5000));
    pool.joinAll();

    Blocker second;
    pool.start(second);
    ASSERT_TRUE(second.started.tryWait(5000));
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_EQ(second.name, "pool[#1]");
    second.release.set();
    pool.joinAll();
}

TEST(ThreadPoolTest, RefusesBeyondCapacityAndGrowsWithAddCapacity)
{
    ThreadPool pool("cap", 1, 2, 60);
    Blocker a, b, c;
    pool.start(a);
    pool.start(b);
    ASSERT_TRUE(a.started.tryWait(5000) && b.started.tryWait(5000));
    EXPECT_EQ(pool.used(), 2);
    EXPECT_THROW(pool.start(c), NoThreadAvailableException);
    try {
        pool.addCapacity(-2);
        FAIL();
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "_maxCapacity + n >= _minCapacity");
    }
    pool.addCapacity(1);
    EXPECT_EQ(pool.capacity(), 3);
    pool.start(c);
    ASSERT_TRUE(c.started.tryWait(5000));
    EXPECT_EQ(c.name, "cap[#3]");
    for (Blocker* x : {&a, &b, &c}) x->release.set();
    pool.joinAll();
}

TEST(ThreadPoolTest, HousekeepingReleasesThreadsIdleForTheIdleTime)
{
    FakeClock clock;
    ThreadPool pool("hk", 2, 6, 10);
    std::vector<std::unique_ptr<Blocker>> blockers;
    for (int i = 0; i < 5; ++i) {
        blockers.push_back(std::make_unique<Blocker>());
        pool.start(*blockers.back());
        ASSERT_TRUE(blockers.back()->started.tryWait(5000));
    }
    EXPECT_EQ(pool.allocated(), 5);
    for (auto& b : blockers) b->release.set();
    pool.joinAll();

    // Recently idle threads are kept.
    pool.collect();
    EXPECT_EQ(pool.allocated(), 5);

    // After the idle time only the minimum stays.
    clock.advanceSeconds(10);
    pool.collect();
    EXPECT_EQ(pool.allocated(), 2);
    EXPECT_EQ(pool.available(), 6);
}

TEST(ThreadPoolTest, ExceptionsInTargetsDoNotKillThePoolThread)
{
    ThreadPool pool("exc", 1, 1, 60);
    FunctionRunnable bad([] { throw RuntimeException("boom"); });
    pool.start(bad);
    pool.joinAll();
    Blocker next;
    pool.start(next);
    ASSERT_TRUE(next.started.tryWait(5000));
    next.release.set();
    pool.joinAll();
}

TEST(ThreadPoolTest, DestructionWaitsTenSecondsInAllForBusyThreads)
{
    // Static: the abandoned pool threads still signal them after the test body has left.
    struct LongTarget : Runnable {
        void run() override
        {
            started.set();
            release.tryWait(60000);
            finished.set();
        }
        Event started, release, finished;
    };
    static LongTarget targets[3];
    auto pool = std::make_unique<ThreadPool>("stuck", 3, 3, 60);
    for (auto& target : targets) pool->start(target);
    for (auto& target : targets) ASSERT_TRUE(target.started.tryWait(5000));
    Event destroyed;
    Thread destroyer;
    destroyer.start([&] {
        pool.reset();
        destroyed.set();
    });
    // One bound for all three: waiting for each in turn would take 30 s.
    EXPECT_TRUE(destroyed.tryWait(15000));
    for (auto& target : targets) target.release.set();
    for (auto& target : targets) EXPECT_TRUE(target.finished.tryWait(5000));
    destroyer.join();
}

TEST(ThreadPoolTest, DefaultPoolShape)
{
    ThreadPool& pool = ThreadPool::defaultPool();
    EXPECT_EQ(pool.name(), "default");
    EXPECT_EQ(pool.capacity(), 16);
    EXPECT_GE(pool.allocated(), 2);
}

#include "Tovra/NotificationQueue.h"
#include "Tovra/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Tovra;

namespace {
class Numbered : public Notification {
public:
    explicit Numbered(int n) : n(n) {}
    std::string name() const override { return "Numbered"; }
    int n;
};

int numberOf(Notification* p)
{
    AutoPtr<Notification> hold(p);
    auto* numbered = dynamic_cast<Numbered*>(p);
    return numbered ? numbered->n : -1;
}
} // namespace

TEST(NotificationQueueTest, FifoOrderSizeAndClear)
{
    NotificationQueue q;
    EXPECT_EQ(q.dequeueNotification(), nullptr);
    for (int i = 1; i <= 3; ++i) q.enqueueNotification(new Numbered(i));
    EXPECT_EQ(q.size(), 3);
    EXPECT_EQ(numberOf(q.dequeueNotification()), 1);
    EXPECT_EQ(numberOf(q.waitDequeueNotification(10)), 2);
    q.clear();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.waitDequeueNotification(5), nullptr);
}

TEST(NotificationQueueTest, ReferencesAreReleasedWithTheQueue)
{
    AutoPtr<Numbered> kept(new Numbered(7));
    {
        NotificationQueue q;
        q.enqueueNotification(Notification::Ptr(kept.get(), true));
        EXPECT_EQ(kept->referenceCount(), 2);
    }
    EXPECT_EQ(kept->referenceCount(), 1);
}

TEST(NotificationQueueTest, WaiterReceivesNotificationFromAnotherThread)
{
    NotificationQueue q;
    std::atomic<int> got{0};
    Thread t;
    t.start([&] { got = numberOf(q.waitDequeueNotification(5000)); });
    q.enqueueNotification(new Numbered(42));
    t.join();
    EXPECT_EQ(got.load(), 42);
}

TEST(NotificationQueueTest, WakeUpAllReturnsEveryWaiterEmptyHanded)
{
    NotificationQueue q;
    constexpr int WAITERS = 3;
    std::atomic<int> empty{0};
    Thread threads[WAITERS];
    for (auto& t : threads) {
        t.start([&] {
            // Far longer than the test's rounds below: only a wake-up can end this wait in time.
            Notification* p = q.waitDequeueNotification(60000);
            if (!p) ++empty;
            else p->release();
        });
    }
    // A wake-up reaches only the threads waiting at that moment, so wake until all have
    // returned; each round waits for the threads with a limit, and the rounds are bounded.
    bool all = false;
    for (int round = 0; round < 200 && !all; ++round) {
        q.wakeUpAll();
        all = true;
        for (auto& t : threads) all = t.tryJoin(10) && all;
    }
    ASSERT_TRUE(all);
    EXPECT_EQ(empty.load(), WAITERS);
}

TEST(NotificationQueueTest, DefaultQueueIsOneProcessWideQueue)
{
    EXPECT_EQ(&NotificationQueue::defaultQueue(), &NotificationQueue::defaultQueue());
}

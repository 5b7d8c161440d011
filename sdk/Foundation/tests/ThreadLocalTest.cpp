#include "Tovra/Thread.h"
#include "Tovra/ThreadLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Tovra;

namespace {

// A thread's object that owns a heap block, as the per-thread buffers do, and checks when it is
// destroyed that it is still what it was made as.
struct Probe {
    static constexpr std::size_t SIZE = 4096;
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> destroyedWhole{0};
    static inline std::atomic<int> destroyedBroken{0};

    Probe() { ++made; }
    ~Probe()
    {
        const bool whole = data.data() == pData && data.size() == SIZE && data.front() == 'p' && data.back() == 'p';
        ++(whole ? destroyedWhole : destroyedBroken);
    }

    std::vector<char> data = std::vector<char>(SIZE, 'p');
    const char* const pData = data.data();
};

ThreadLocal<Probe> tProbe;

} // namespace

TEST(ThreadLocalTest, EachThreadMakesItsOwnObjectOnFirstUseOnly)
{
    Probe* pMine = &*tProbe;
    EXPECT_EQ(&*tProbe, pMine);
    const int before = Probe::made;
    Probe* pOther = nullptr;
    std::thread([&] {
        pOther = &*tProbe;
        EXPECT_EQ(&*tProbe, pOther);
    }).join();
    EXPECT_NE(pOther, pMine);
    std::thread([] {}).join();
    // Only the thread that used it made one.
    EXPECT_EQ(Probe::made - before, 1);
}

TEST(ThreadLocalTest, ObjectsAreDestroyedWholeWhenTheirThreadsEnd)
{
    // Threads of both kinds, ending at about the same time as the dispatcher's workers do: each
    // object is destroyed once, by its own thread's end, and finds itself intact.
    constexpr int COUNT = 16;
    const int madeBefore = Probe::made, wholeBefore = Probe::destroyedWhole, brokenBefore = Probe::destroyedBroken;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Thread>> libraryThreads;
    for (int i = 0; i < COUNT; ++i) {
        threads.emplace_back([] { tProbe->data[1] = 'p'; });
        libraryThreads.push_back(std::make_unique<Thread>());
        libraryThreads.back()->start([] { tProbe->data[1] = 'p'; });
    }
    for (auto& thread : threads) thread.join();
    for (auto& pThread : libraryThreads) pThread->join();
    EXPECT_EQ(Probe::made - madeBefore, 2 * COUNT);
    EXPECT_EQ(Probe::destroyedWhole - wholeBefore, 2 * COUNT);
    EXPECT_EQ(Probe::destroyedBroken - brokenBefore, 0);
}

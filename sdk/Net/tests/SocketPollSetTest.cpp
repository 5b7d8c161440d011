#include "SocketPair.h"

#include "Tovra/NetException.h"
#include "Tovra/SocketPollSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::SocketPair;

namespace {

const Timespan LONG_WAIT(10, 0);

} // namespace

TEST(SocketPollSetTest, EmptySetReturnsAtOnce)
{
    SocketPollSet set;
    // A wait would take a minute here; the empty set must not wait at all.
    EXPECT_TRUE(set.poll(Timespan(60, 0)).empty());

    SocketPair pair;
    set.add(pair.client, Socket::SELECT_READ);
    set.remove(pair.client);
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.poll(Timespan(60, 0)).empty());
}

TEST(SocketPollSetTest, ReportsReadWriteAndHangUp)
{
    SocketPair pair;
    SocketPollSet set;
    set.add(pair.client, Socket::SELECT_READ | Socket::SELECT_WRITE);
    EXPECT_TRUE(set.has(pair.client));
    EXPECT_FALSE(set.has(pair.server));

    SocketPollSet::SocketModeMap result = set.poll(LONG_WAIT);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[pair.client], Socket::SELECT_WRITE);

    // Readable once the peer sends; only what was asked for is reported.
    set.update(pair.client, Socket::SELECT_READ);
    pair.server.sendBytes("x", 1);
    result = set.poll(LONG_WAIT);
    EXPECT_EQ(result[pair.client], Socket::SELECT_READ);

    // The peer's close counts as readable.
    char c;
    pair.client.receiveBytes(&c, 1);
    pair.server.close();
    result = set.poll(LONG_WAIT);
    EXPECT_TRUE(result[pair.client] & Socket::SELECT_READ);

    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.poll(LONG_WAIT).empty());
}

TEST(SocketPollSetTest, AddingAgainChangesTheModeInsteadOfPollingTwice)
{
    SocketPair pair;
    SocketPollSet set;
    set.add(pair.client, Socket::SELECT_WRITE);
    EXPECT_EQ(set.poll(LONG_WAIT)[pair.client], Socket::SELECT_WRITE);
    set.add(pair.client, Socket::SELECT_READ);
    pair.server.sendBytes("x", 1);
    SocketPollSet::SocketModeMap result = set.poll(LONG_WAIT);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[pair.client], Socket::SELECT_READ);
}

TEST(SocketPollSetTest, ChangesFromAnotherThreadWhilePolling)
{
    // Every client has a byte waiting, so each poll reports whatever is in the set.
    constexpr int COUNT = 4;
    std::vector<std::unique_ptr<SocketPair>> pairs;
    for (int i = 0; i < COUNT; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        pairs.back()->server.sendBytes("x", 1);
    }
    SocketPollSet set;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<Socket> seen;
    std::string failure;
    std::atomic<bool> stop{false};

    std::thread poller([&] {
        try {
            while (!stop) {
                SocketPollSet::SocketModeMap result = set.poll(Timespan(20000));
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& [socket, mode] : result) {
                    if (mode != Socket::SELECT_READ) failure = "unexpected mode";
                    seen.insert(socket);
                }
                changed.notify_all();
            }
        } catch (const Exception& e) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = e.displayText();
        }
    });

    for (int i = 0; i < 2000; ++i) {
        set.add(pairs[std::size_t(i % COUNT)]->client, Socket::SELECT_READ);
        set.remove(pairs[std::size_t((i + 1) % COUNT)]->client);
        if (i % 7 == 0) set.update(pairs[std::size_t(i % COUNT)]->client, Socket::SELECT_READ);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }
    for (auto& pair : pairs) set.add(pair->client, Socket::SELECT_READ);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return int(seen.size()) == COUNT; }))
            << "saw " << seen.size() << " of " << COUNT;
    }
    for (auto& pair : pairs) set.remove(pair->client);
    stop = true;
    poller.join();

    EXPECT_EQ(failure, "");
    EXPECT_TRUE(set.empty());
    // Removed sockets are gone by the next poll.
    EXPECT_TRUE(set.poll(Timespan(0)).empty());
}

TEST(SocketPollSetTest, AReusedDescriptorIsNeverTakenForTheClosedSocket)
{
    // A socket closed while still in the set frees its descriptor number, which the next
    // socket opened is likely to get. Reports and removals must follow the sockets, not the
    // numbers.
    SocketPair first;
    ServerSocket listener(SocketAddress("127.0.0.1", 0));
    SocketPollSet set;
    set.add(first.client, Socket::SELECT_READ);
    EXPECT_TRUE(set.poll(Timespan(0)).empty());
    const SocketHandle number = first.client.sockfd();
    first.client.close();

    // The next descriptor opened is the connecting socket's.
    StreamSocket second;
    second.connect(listener.address());
    StreamSocket peer = listener.acceptConnection();
    set.add(second, Socket::SELECT_READ);
    set.remove(first.client);
    peer.sendBytes("x", 1);
    const SocketPollSet::SocketModeMap result = set.poll(LONG_WAIT);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.begin()->first, second);
    EXPECT_EQ(result.begin()->second, Socket::SELECT_READ);
    EXPECT_TRUE(set.has(second));
    EXPECT_FALSE(set.has(first.client));
    // POSIX hands out the lowest free number, so there the test covers the reuse itself.
#ifndef _WIN32
    EXPECT_EQ(second.sockfd(), number);
#else
    (void)number;
#endif
}

// The relay's head reader on its own, where its bound on sockets can be made small.
#include "LoopbackServer.h"
#include "RelayHandshakeReader.h"

#include "Tovra/ServerSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace PorthaulTool;
using Tovra::Net::StreamSocket;
using Tovra::Net::Testing::waitUntil;

namespace {

// Connected pairs on loopback: the client's end for the test, the accepted end for the reader.
class Pairs {
public:
    // The client end sends the test's bytes; the accepted end is what the reader gets.
    struct Pair {
        StreamSocket client;
        StreamSocket accepted;
    };

    Pair make()
    {
        // Constructing the client connects it to the listener, and acceptConnection then returns
        // the server's end of that same connection.
        Pair pair{StreamSocket(_listener.address()), StreamSocket()};
        pair.accepted = _listener.acceptConnection();
        // The five-second receive timeout bounds how long endedByReader waits.
        pair.client.setReceiveTimeout(Tovra::Timespan(5, 0));
        return pair;
    }

private:
    // Port 0 lets the system choose a free loopback port.
    Tovra::Net::ServerSocket _listener{Tovra::Net::SocketAddress("127.0.0.1", 0)};
};

// What the reader handed on, for the test thread to look at.
class Heads {
public:
    HandshakeReader::Handler handler()
    {
        // Runs on the reader's thread while the test thread reads count and at, so every access
        // takes the lock.
        return [this](RequestHead&& head) {
            std::lock_guard<std::mutex> lock(_mutex);
            _heads.push_back(std::move(head));
        };
    }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _heads.size();
    }
    RequestHead at(std::size_t i) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Returns a copy, so the caller holds nothing that points into a vector the reader may
        // still append to.
        return _heads.at(i);
    }

private:
    mutable std::mutex _mutex;
    std::vector<RequestHead> _heads;
};

// True when the reader closed or reset the accepted end. False when the receive timeout passes, or
// when a byte arrives instead.
bool endedByReader(StreamSocket& client)
{
    char byte;
    try {
        return client.receiveBytes(&byte, 1) == 0;
    } catch (const Tovra::TimeoutException&) {
        return false;
    } catch (const Tovra::Exception&) {
        return true;
    }
}

auto later(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

} // namespace

TEST(RelayHandshakeReaderTest, HandsOnHeadAndFollowingBytesBlockingAgainOrMarksItTooLong)
{
    Pairs pairs;
    Heads heads;
    // The limits are 64 bytes per head and 16 sockets at once.
    HandshakeReader reader(64, 16, heads.handler());
    auto complete = pairs.make();
    auto tooLong = pairs.make();
    const auto deadline = later(10);
    reader.add(complete.accepted, deadline);
    reader.add(tooLong.accepted, deadline);
    // The 23 bytes are an 18-byte head ending in a blank line, followed by "after", which must
    // come back as the pending bytes.
    complete.client.sendBytes("GET / HTTP/1.1\r\n\r\nafter", 23);
    const std::string longHead(100, 'x');
    tooLong.client.sendBytes(longHead.data(), int(longHead.size()));
    ASSERT_TRUE(waitUntil([&] { return heads.count() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return reader.size() == 0; }));

    // Heads are handed on in whatever order they complete, so they are matched to their sockets
    // rather than by position.
    const RequestHead first = heads.at(0).socket == complete.accepted ? heads.at(0) : heads.at(1);
    const RequestHead second = heads.at(0).socket == complete.accepted ? heads.at(1) : heads.at(0);
    EXPECT_EQ(first.head, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(first.pending, "after");
    EXPECT_FALSE(first.tooLong);
    // The socket comes back in blocking mode and keeps its original deadline.
    EXPECT_TRUE(first.socket.getBlocking());
    EXPECT_TRUE(first.deadline == deadline);
    EXPECT_TRUE(second.tooLong);
    // The head is marked too long after more than 64 bytes have been read; how much of the 100 it
    // holds is left open.
    EXPECT_GT(second.head.size(), 64u);
}

TEST(RelayHandshakeReaderTest, ClosesTheOldestBeyondItsBoundAndThoseOutOfTimeOrClosed)
{
    Pairs pairs;
    Heads heads;
    // A bound of two sockets, so a third must push one out.
    HandshakeReader reader(1024, 2, heads.handler());
    auto oldest = pairs.make();
    auto second = pairs.make();
    auto newest = pairs.make();
    auto expired = pairs.make();

    reader.add(oldest.accepted, later(10));
    reader.add(second.accepted, later(10));
    // Both sockets must be registered before the third is added, so that "oldest" is well defined.
    EXPECT_TRUE(waitUntil([&] { return reader.size() == 2; }));
    reader.add(newest.accepted, later(10));
    EXPECT_TRUE(endedByReader(oldest.client)) << "the oldest makes room";
    EXPECT_TRUE(waitUntil([&] { return reader.size() == 2; }));

    // A client that gives up frees its place at once.
    second.client.close();
    EXPECT_TRUE(waitUntil([&] { return reader.size() == 1; }));
    // A deadline passed already: the next pass closes it.
    reader.add(expired.accepted, std::chrono::steady_clock::now());
    EXPECT_TRUE(endedByReader(expired.client));
    EXPECT_TRUE(waitUntil([&] { return reader.size() == 1; }));

    reader.stop();
    // After stop returns, no socket remains with the reader.
    EXPECT_EQ(reader.size(), 0u);
    EXPECT_TRUE(endedByReader(newest.client)) << "stop closes what is still being read";
    // No head ever completed, so the handler never ran.
    EXPECT_EQ(heads.count(), 0u);
    // After stop a new socket is closed at once.
    auto late = pairs.make();
    // Added after stop, the socket is closed instead of being read.
    reader.add(late.accepted, later(10));
    EXPECT_TRUE(endedByReader(late.client));
}

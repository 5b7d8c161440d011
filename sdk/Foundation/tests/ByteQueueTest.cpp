#include "Tovra/ByteQueue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using Tovra::ByteQueue;

TEST(ByteQueueTest, WhatTheWriterDoesNotTakeIsOfferedAgainInOrder)
{
    // A writer that takes a different amount each time, sometimes nothing, across chunk borders.
    std::string input;
    for (std::size_t i = 0; i < 3 * ByteQueue::CHUNK_SIZE + 123; ++i) input += char('a' + i % 23);
    ByteQueue queue;
    queue.append(input.data(), 1000);
    queue.append(input.data() + 1000, input.size() - 1000);
    EXPECT_EQ(queue.size(), input.size());

    std::string written;
    // Every run offered must be exactly the input from where the writer stopped.
    auto writer = [&](int take) {
        return [&, take](const char* data, int length) {
            EXPECT_EQ(input.compare(written.size(), std::size_t(length), data, std::size_t(length)), 0);
            const int n = std::min(take, length);
            written.append(data, std::size_t(n));
            return n;
        };
    };
    std::size_t left = queue.size();
    for (int take : {0, 1, 70000, 5, 0, 65536, 200000}) {
        left = queue.flush(writer(take));
        EXPECT_EQ(left, input.size() - written.size());
    }
    while (left > 0) left = queue.flush(writer(INT_MAX));
    EXPECT_TRUE(written == input);
    EXPECT_TRUE(queue.empty());
}

TEST(ByteQueueTest, ReservedRoomIsContiguousAndOnlyCommittedBytesCount)
{
    ByteQueue queue;
    queue.append(std::string(ByteQueue::CHUNK_SIZE - 10, 'x').data(), ByteQueue::CHUNK_SIZE - 10);
    // Twenty bytes do not fit behind the first chunk's last ten: they start a new chunk.
    char* room = queue.reserve(20);
    std::memcpy(room, "0123456789abcdefghij", 20);
    queue.commit(15);
    EXPECT_EQ(queue.size(), ByteQueue::CHUNK_SIZE + 5);
    std::string tail;
    queue.flush([&](const char* data, int length) {
        tail.assign(data, std::size_t(length));
        return length;
    });
    EXPECT_EQ(tail, "0123456789abcde");
}

TEST(ByteQueueTest, GatheredPiecesAreTheQueueInOrderAndWhatIsNotTakenComesAgain)
{
    std::string input;
    for (std::size_t i = 0; i < 6 * ByteQueue::CHUNK_SIZE + 777; ++i) input += char('A' + i % 29);
    ByteQueue queue;
    queue.append(input.data(), input.size());
    std::string written;
    // Takes up to take bytes of the pieces offered, which must continue the input exactly.
    auto writer = [&](std::size_t take) {
        return [&, take](const ByteQueue::Piece* pieces, int count) -> long {
            EXPECT_GE(count, 1);
            EXPECT_LE(count, ByteQueue::MAX_PIECES);
            std::size_t offset = written.size();
            std::size_t taken = 0;
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(input.compare(offset, pieces[i].size, pieces[i].data, pieces[i].size), 0);
                offset += pieces[i].size;
                const std::size_t n = std::min(take - taken, pieces[i].size);
                written.append(pieces[i].data, n);
                taken += n;
            }
            return long(taken);
        };
    };
    std::size_t left = queue.size();
    for (std::size_t take : {std::size_t(0), std::size_t(3), ByteQueue::CHUNK_SIZE * 2 + 1, std::size_t(0),
                             ByteQueue::CHUNK_SIZE - 3}) {
        left = queue.flushPieces(writer(take));
        EXPECT_EQ(left, input.size() - written.size());
    }
    while (left > 0) left = queue.flushPieces(writer(std::size_t(-1)));
    EXPECT_TRUE(written == input);
    EXPECT_TRUE(queue.empty());
}

TEST(ByteQueueTest, WrittenChunksAreKeptForReuseUpToABound)
{
    // More chunks than the store keeps, all written out: the store ends full, not larger.
    {
        ByteQueue big;
        const std::string chunk(ByteQueue::CHUNK_SIZE, 'c');
        for (std::size_t i = 0; i < ByteQueue::SPARE_CHUNKS + 5; ++i) big.append(chunk.data(), chunk.size());
        big.flush([](const char*, int length) { return length; });
        EXPECT_TRUE(big.empty());
    }
    EXPECT_EQ(ByteQueue::spareChunks(), ByteQueue::SPARE_CHUNKS);
    // The next queue takes a kept chunk instead of new memory, and gives it back when written
    // out or destroyed.
    {
        ByteQueue queue;
        queue.append("x", 1);
        EXPECT_EQ(ByteQueue::spareChunks(), ByteQueue::SPARE_CHUNKS - 1);
    }
    EXPECT_EQ(ByteQueue::spareChunks(), ByteQueue::SPARE_CHUNKS);
}

#include "Tovra/Buffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tovra;

TEST(BufferTest, GrowingInSmallStepsKeepsTheContentsAndReallocatesRarely)
{
    // A receive that grows its buffer by one piece per read must not copy everything each time.
    Buffer<char> buffer(0);
    std::string expected;
    int reallocations = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::size_t before = buffer.capacity();
        const char c = char('a' + i % 26);
        buffer.append(&c, 1);
        expected += c;
        if (buffer.capacity() != before) ++reallocations;
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);
    EXPECT_LT(reallocations, 64);
    buffer.resize(3);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abc");
}

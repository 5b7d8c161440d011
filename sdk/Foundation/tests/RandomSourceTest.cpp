#include "Tovra/RandomSource.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace Tovra;

TEST(RandomSourceTest, FillsLargeBuffersCompletely)
{
    // Larger than one getrandom chunk; a short read would leave a zero tail, which for 64 KiB
    // of real random data is practically impossible.
    std::vector<unsigned char> buffer(65536, 0);
    RandomSource::fill(buffer.data(), buffer.size());
    std::size_t zerosAtEnd = 0;
    while (zerosAtEnd < buffer.size() && buffer[buffer.size() - 1 - zerosAtEnd] == 0) ++zerosAtEnd;
    EXPECT_LT(zerosAtEnd, 16u);
    std::set<unsigned char> seen(buffer.begin(), buffer.end());
    EXPECT_EQ(seen.size(), 256u);
    RandomSource::fill(buffer.data(), 0);
}

TEST(RandomSourceTest, SuccessiveValuesDiffer)
{
    std::set<std::uint32_t> values;
    for (int i = 0; i < 64; ++i) values.insert(RandomSource::next32());
    EXPECT_GT(values.size(), 60u);
}

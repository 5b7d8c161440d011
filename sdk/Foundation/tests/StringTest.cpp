#include "Tovra/String.h"

#include <gtest/gtest.h>

using namespace Tovra;

TEST(StringTest, TrimTakesEveryWhiteSpaceCharacterAtBothEnds)
{
    EXPECT_EQ(trim(" \t\v\f\r\n a b \r\n"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(trim("\xC3\xBC "), "\xC3\xBC");
}

TEST(StringTest, SplitKeepsOrDropsEmptyPieces)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(split(" a , b;;c ", ",;", false), (V{"a", "b", "", "c"}));
    EXPECT_EQ(split(" a , b;;c ", ",;", true), (V{"a", "b", "c"}));
    EXPECT_EQ(split("Sat, 23:30", ",:", true), (V{"Sat", "23", "30"}));
    EXPECT_EQ(split("", ",", false), (V{""}));
    EXPECT_EQ(split("", ",", true), V{});
}

TEST(StringTest, EqualsIgnoreCaseIsAsciiOnly)
{
    EXPECT_TRUE(equalsIgnoreCase("TRUE", "true"));
    EXPECT_TRUE(equalsIgnoreCase("LightRed", "lightred"));
    EXPECT_FALSE(equalsIgnoreCase("true ", "true"));
    EXPECT_FALSE(equalsIgnoreCase("tru", "true"));
    EXPECT_FALSE(equalsIgnoreCase("\xC3\x9C", "\xC3\xBC")); // no case folding beyond ASCII
}

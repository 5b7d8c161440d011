/*
 * Checks string helpers: trimming, splitting with or without empty pieces, ASCII-only caseless
 * comparison, adding and removing IPv6 brackets, and wiping a string's buffer in place.
 */
#include "Tovra/String.h"

#include <gtest/gtest.h>

using namespace Tovra;

TEST(StringTest, TrimTakesEveryWhiteSpaceCharacterAtBothEnds)
{
    EXPECT_EQ(trim(" \t\v\f\r\n a b \r\n"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    // Non-ASCII bytes are not white space and survive trimming.
    EXPECT_EQ(trim("\xC3\xBC "), "\xC3\xBC");
}

TEST(StringTest, SplitKeepsOrDropsEmptyPieces)
{
    using V = std::vector<std::string>;
    // Pieces are trimmed. With false the empty piece between ";;" stays; with true it is dropped.
    // An empty input gives one empty piece, or none when empties are dropped.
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

TEST(StringTest, IPv6BracketsAddedAndRemovedOnlyWhereTheyBelong)
{
    // Only IPv6 literals get brackets, and an existing pair is not doubled. Removal needs a
    // leading [ and a trailing ] around some text, so "[]" and "[::1" stay as they are.
    const std::pair<std::string, std::string> bracketed[] = {
        {"::1", "[::1]"}, {"fe80::1%eth0", "[fe80::1%eth0]"}, {"[::1]", "[::1]"},
        {"127.0.0.1", "127.0.0.1"}, {"relay.example", "relay.example"}, {"", ""},
    };
    for (const auto& [host, expected] : bracketed) EXPECT_EQ(Tovra::bracketIPv6(host), expected) << host;
    const std::pair<std::string, std::string> unbracketed[] = {
        {"[::1]", "::1"}, {"::1", "::1"}, {"[]", "[]"}, {"[::1", "[::1"}, {"relay.example", "relay.example"}, {"", ""},
    };
    for (const auto& [text, expected] : unbracketed) EXPECT_EQ(Tovra::unbracketIPv6(text), expected) << text;
}

TEST(StringTest, WipeOverwritesTheWholeBufferAndEmptiesTheString)
{
    std::string secret(100, 'p');
    secret.resize(10); // the other 90 bytes of the earlier value stay in the buffer
    const char* buffer = secret.data();
    // capacity covers the whole allocation, so the check after wipe reads every byte, including
    // the 90 stale p characters beyond the size.
    const std::size_t capacity = secret.capacity();
    Tovra::wipe(secret);
    EXPECT_TRUE(secret.empty());
    // An unchanged address shows wipe did not reallocate, so reading the old buffer afterwards
    // still reads the wiped memory.
    EXPECT_EQ(secret.data(), buffer) << "wiped in place, not moved";
    EXPECT_EQ(std::string(buffer, capacity).find('p'), std::string::npos);
}

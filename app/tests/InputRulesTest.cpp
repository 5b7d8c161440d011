// How the dialogs shorten a text that does not fit: in the middle, so its end stays.
#include "InputRules.h"

#include <gtest/gtest.h>

namespace {

TEST(InputRulesTest, ShortenMiddleKeepsBothEndsAndWholeCharacters)
{
    const struct {
        const char* text;
        std::size_t maxChars;
        const char* shown;
    } cases[] = {
        {"gw.example", 10, "gw.example"},             // fits: unchanged
        {"abcdefghijkl", 10, "abc...ijkl"},           // 3 + "..." + 4 = 10
        {"abcdefghijkl", 4, "abcdefghijkl"},          // too little room to say anything: unchanged
        {"\xC3\xA4\xC3\xB6\xC3\xBC" "abcdef\xE2\x82\xAC", 7, "\xC3\xA4\xC3\xB6...f\xE2\x82\xAC"}, // UTF-8 kept whole
    };
    for (const auto& c : cases) EXPECT_EQ(Quorvex::shortenMiddle(c.text, c.maxChars), c.shown) << c.text;
}

} // namespace

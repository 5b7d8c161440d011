/*
 * Checks NumberParser's decimal, unsigned, hexadecimal and float parsing: the accepted syntax,
 * range limits at 32 and 64 bits, and the text of the exceptions. It also checks UnicodeConverter
 * round trips through UTF-16 and wide strings and how malformed input turns into replacement
 * characters.
 */
#include "Tovra/Exception.h"
#include "Tovra/NumberParser.h"
#include "Tovra/UnicodeConverter.h"

#include <gtest/gtest.h>

using namespace Tovra;

TEST(NumberParserTest, SignedDecimalSyntax)
{
    // Commas may only separate digit groups, leading spaces and one sign are allowed but a
    // trailing space is not, and the decimal parser rejects a hex prefix; the minimum is written
    // as -2147483647 - 1 because 2147483648 does not fit an int literal.
    struct { const char* text; bool ok; int value; } cases[] = {
        {"42", true, 42}, {"  +42", true, 42}, {"-17", true, -17}, {"1,000", true, 1000},
        {"2,147,483,647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0}, {"12abc", false, 0}, {"", false, 0}, {"+", false, 0},
        {"++1", false, 0}, {",1", false, 0}, {"1,", false, 0}, {"1 ", false, 0}, {"0x1F", false, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(NumberParser::tryParse(c.text, v), c.ok) << c.text;
        // The value is checked only on success, since nothing is expected of it after a failed
        // parse.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(NumberParserTest, UnsignedHexAndOverflow)
{
    unsigned u = 0;
    EXPECT_FALSE(NumberParser::tryParseUnsigned("-1", u));
    EXPECT_TRUE(NumberParser::tryParseUnsigned("4,294,967,295", u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(NumberParser::tryParseUnsigned("4294967296", u));
    EXPECT_EQ(NumberParser::parseHex("0x1F"), 31u);
    EXPECT_EQ(NumberParser::parseHex("ff"), 255u);
    EXPECT_EQ(NumberParser::parseHex64("0XFFFFFFFFFFFFFFFF"), ~0ull);
    EXPECT_THROW(NumberParser::parseHex("0x"), SyntaxException);
    // Nine hex digits need 33 bits, one more than parseHex's 32-bit result holds, while parseHex64
    // takes sixteen.
    EXPECT_THROW(NumberParser::parseHex("0x100000000"), SyntaxException);
    std::uint64_t big = 0;
    EXPECT_FALSE(NumberParser::tryParseUnsigned64("18446744073709551616", big));
}

TEST(NumberParserTest, ErrorsCarryTheTextInTheMessage)
{
    try {
        NumberParser::parse("12abc");
        FAIL();
    } catch (const SyntaxException& exc) {
        // displayText puts the exception's name before its message, while message holds only the
        // text.
        EXPECT_EQ(exc.displayText(), "Syntax error: Not a valid integer: 12abc");
    }
    try {
        NumberParser::parseUnsigned("x");
        FAIL();
    } catch (const SyntaxException& exc) {
        EXPECT_EQ(exc.message(), "Not a valid unsigned integer: x");
    }
    try {
        NumberParser::parseHex("0xZZ");
        FAIL();
    } catch (const SyntaxException& exc) {
        EXPECT_EQ(exc.message(), "Not a valid hexadecimal integer: 0xZZ");
    }
    EXPECT_DOUBLE_EQ(NumberParser::parseFloat("2.5"), 2.5);
    EXPECT_THROW(NumberParser::parseFloat("2.5x"), SyntaxException);
}

TEST(UnicodeConverterTest, RoundTripsAcrossPlanes)
{
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"; // Grüße € 😀
    const std::u16string wide = UnicodeConverter::toUTF16(text);
    EXPECT_EQ(wide, u"Gr\u00FC\u00DFe \u20AC \U0001F600");
    EXPECT_EQ(UnicodeConverter::toUTF8(wide), text);
    EXPECT_EQ(UnicodeConverter::fromWide(UnicodeConverter::toWide(text)), text);
}

TEST(UnicodeConverterTest, MalformedInputBecomesReplacementCharacter)
{
    EXPECT_EQ(UnicodeConverter::toUTF16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(UnicodeConverter::toUTF16("\xC0\xAF"), u"\uFFFD");        // overlong
    EXPECT_EQ(UnicodeConverter::toUTF16("\xE2\x82"), u"\uFFFD");        // cut short
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y'};
    // A lone high surrogate is malformed too and becomes the UTF-8 encoding of the replacement
    // character, with the characters around it kept.
    EXPECT_EQ(UnicodeConverter::toUTF8(lone, 3), "x\xEF\xBF\xBDy");
}

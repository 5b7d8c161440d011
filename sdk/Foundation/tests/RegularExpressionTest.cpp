/*
 * Checks RegularExpression: caseless anchored matching for host bypass lists, plain match against
 * matchWhole, and compile errors as SyntaxException carrying the library's message and the
 * pattern. It also checks UTF-8 validation of subjects under RE_UTF8.
 */
#include "Tovra/Exception.h"
#include "Tovra/RegularExpression.h"

#include <gtest/gtest.h>

using namespace Tovra;

TEST(RegularExpressionTest, CaselessAnchoredMatchAsTheProxyBypassUsesIt)
{
    // RE_ANCHORED fixes the match at the start only, so a longer host beginning with localhost
    // passes while a leading x fails. The escaped dots make 127x0x0x1 fail.
    const RegularExpression re("localhost|127\\.0\\.0\\.1", RegularExpression::RE_CASELESS | RegularExpression::RE_ANCHORED);
    struct { const char* host; bool bypass; } cases[] = {
        {"LOCALHOST", true}, {"localhost", true}, {"localhost.example.org", true}, {"127.0.0.1", true},
        {"xlocalhost", false}, {"127x0x0x1", false}, {"example.org", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(re.match(c.host), c.bypass) << c.host;
}

TEST(RegularExpressionTest, UnanchoredAndWholeMatches)
{
    const RegularExpression re("b+c");
    EXPECT_TRUE(re.match("abbcd"));
    EXPECT_FALSE(re.match("ABC"));
    // matchWhole needs the entire subject to match, so the leading a rejects "abbc".
    EXPECT_FALSE(re.matchWhole("abbc"));
    EXPECT_TRUE(re.matchWhole("bbc"));
    // The static form compiles and matches in one call; "$" ties the match to the end.
    EXPECT_TRUE(RegularExpression::match("Host.Example", "example$", RegularExpression::RE_CASELESS));
}

TEST(RegularExpressionTest, BadPatternIsASyntaxErrorWithPcreMessage)
{
    try {
        RegularExpression re("local(host");
        FAIL();
    } catch (const SyntaxException& exc) {
        EXPECT_NE(exc.message().find("missing closing parenthesis"), std::string::npos) << exc.message();
        EXPECT_NE(exc.message().find("local(host"), std::string::npos) << exc.message();
    }
    EXPECT_THROW(RegularExpression("[a-"), SyntaxException);
}

TEST(RegularExpressionTest, Utf8SubjectsAreCheckedUnderRE_UTF8)
{
    // Under RE_UTF8, . takes one two-byte character, and a truncated sequence throws
    // DataException. Without the flag the two bytes count as two characters, so ^.$ fails.
    const RegularExpression re("^.$", RegularExpression::RE_UTF8);
    EXPECT_TRUE(re.match("\xc3\xa9"));
    EXPECT_THROW(re.match("\xc3"), DataException);
    EXPECT_FALSE(RegularExpression("^.$").match("\xc3\xa9"));
}

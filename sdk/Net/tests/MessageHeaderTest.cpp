/*
 * Tests the case-insensitive NameValueCollection and MessageHeader's reading, decoding and
 * writing. The parse helper turns one read into a single string: the fields, then "|", then
 * whatever read left in the buffer, or else the error's display text. parseEverySplit feeds the
 * same bytes whole, one byte at a time and cut at every offset, and expects the same string each
 * time. The limit and endless-input cases rely on this to show that limits hold however the input
 * arrives. The write cases check that a bad field makes write throw before any output.
 */
#include "HTTPTestSupport.h"

#include "Tovra/MessageHeader.h"
#include "Tovra/NetException.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>

using namespace Tovra;
using namespace Tovra::Net;
using Tovra::Net::Testing::PiecewiseStreamBuf;

TEST(NameValueCollectionTest, EqualNamesStayTogetherAndCompareWithoutCase)
{
    // add places a field next to earlier fields of the same name regardless of case: "ACCEPT"
    // comes right after "Accept", ahead of "Host".
    NameValueCollection nvc;
    nvc.add("Accept", "a");
    nvc.add("Host", "h");
    nvc.add("ACCEPT", "b");
    nvc.add("Via", "v");
    std::vector<std::string> order;
    for (const auto& [name, value] : nvc) order.push_back(name + "=" + value);
    EXPECT_EQ(order, (std::vector<std::string>{"Accept=a", "ACCEPT=b", "Host=h", "Via=v"}));

    // set changes only the first matching field, so the count stays 4 and get returns "c". erase
    // then removes every "Accept" field, since has finds none afterwards.
    nvc.set("accept", "c");
    EXPECT_EQ(nvc.get("Accept"), "c");
    EXPECT_EQ(nvc.size(), 4u);
    EXPECT_TRUE(nvc.has("via"));
    nvc.erase("Accept");
    EXPECT_FALSE(nvc.has("accept"));
    // With a default, a missing name yields the default; without one, get throws NotFoundException
    // naming the field.
    EXPECT_EQ(nvc.get("X", "default"), "default");
    try {
        nvc.get("Missing");
        FAIL() << "no exception";
    } catch (const NotFoundException& e) {
        EXPECT_EQ(e.displayText(), "Not found: Missing");
    }
}

namespace {

// The fields read and what was left unread, or the error's display text.
std::string parse(std::streambuf& buf, int fieldLimit = MessageHeader::DFL_FIELD_LIMIT)
{
    // The stream reads through buf, so any bytes read did not consume are still in buf afterwards.
    std::istream istr(&buf);
    MessageHeader header;
    header.setFieldLimit(fieldLimit);
    try {
        header.read(istr);
    } catch (const Exception& e) {
        return e.displayText();
    }
    std::string out;
    for (const auto& [name, value] : header) out += "[" + name + "=" + value + "]";
    std::string rest;
    // Pulls the leftover bytes straight from the buffer, which shows where read stopped; for
    // "Host: a\r\n...\r\n\r\nBODY" that leaves "BODY".
    for (int c; (c = buf.sbumpc()) != std::char_traits<char>::eof();) rest += char(c);
    return out + "|" + rest;
}

// Parses the input whole, one character per read and split at every offset: a parser that
// reads from a network must not care where the packets end.
std::string parseEverySplit(const std::string& input, int fieldLimit = MessageHeader::DFL_FIELD_LIMIT)
{
    // No cut offsets: the whole input in one piece gives the reference result.
    PiecewiseStreamBuf whole(input, {});
    std::string expected = parse(whole, fieldLimit);
    PiecewiseStreamBuf bytes = PiecewiseStreamBuf::oneByOne(input);
    EXPECT_EQ(parse(bytes, fieldLimit), expected) << "one byte at a time";
    // The size condition sits in the loop test, so inputs of 2000 bytes or more get no split runs,
    // only the whole and byte-by-byte runs.
    for (std::size_t cut = 1; cut < input.size() && input.size() < 2000; ++cut) {
        PiecewiseStreamBuf split(input, {cut});
        EXPECT_EQ(parse(split, fieldLimit), expected) << "split at " << cut;
    }
    return expected;
}

// A labelled raw header and its expected parse string.
struct HeaderCase {
    const char* what;
    std::string input;
    std::string expected;
};

} // namespace

TEST(MessageHeaderTest, ReadsFieldsWhereverTheInputIsSplit)
{
    // Values are trimmed at both ends, and continuation lines join with their leading blank or tab
    // kept. A lone CR inside a value is dropped. Input that ends inside a value still yields the
    // field, but input that ends inside a name fails with the too-long-name error.
    const HeaderCase cases[] = {
        {"plain fields, body untouched", "Host: a\r\nX-Y:  b c \r\n\r\nBODY", "[Host=a][X-Y=b c]|BODY"},
        {"bare line feeds", "A: 1\nB: 2\n\nrest", "[A=1][B=2]|rest"},
        {"folded value", "X: a\r\n b\r\n\tc\r\nY: d\r\n\r\n", "[X=a b\tc][Y=d]|"},
        {"line without colon is skipped", "junk\r\nA: 1\r\n\r\n", "[A=1]|"},
        {"empty value", "A:\r\nB: \r\n\r\n", "[A=][B=]|"},
        {"stray CR dropped", "A: x\ry\r\n\r\n", "[A=xy]|"},
        {"repeated names kept", "Via: 1\r\nVia: 2\r\n\r\n", "[Via=1][Via=2]|"},
        {"input ends after a field", "A: 1\r\n", "[A=1]|"},
        {"input ends inside a value", "A: 1", "[A=1]|"},
        {"input ends inside a name", "A: 1\r\nHost", "Malformed message: Field name too long/no colon found"},
        {"empty header", "\r\nBODY", "|BODY"},
        {"encoded words", "S: =?UTF-8?B?w6TDtsO8?= und =?ISO-8859-1?Q?Andr=E9_P?=\r\n\r\n", "[S=äöü und André P]|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseEverySplit(c.input), c.expected);
    }
}

TEST(MessageHeaderTest, LimitsOnNamesValuesAndFieldCount)
{
    const std::string name256(256, 'n');
    const std::string value8192(8192, 'v');
    std::string fields100, fields101;
    for (int i = 0; i < 100; ++i) fields100 += "F" + std::to_string(i) + ": x\r\n";
    fields101 = fields100 + "F100: x\r\n";

    // A 256-character name passes and 257 fail, and an 8192-byte value passes and 8193 fail. A
    // folded value fails once the joined value would exceed the limit: 8000 plus a 200-byte
    // continuation line.
    EXPECT_EQ(parseEverySplit(name256 + ": x\r\n\r\n"), "[" + name256 + "=x]|");
    EXPECT_EQ(parseEverySplit(name256 + "n: x\r\n\r\n"), "Malformed message: Field name too long/no colon found");
    EXPECT_EQ(parseEverySplit("V: " + value8192 + "\r\n\r\n"), "[V=" + value8192 + "]|");
    EXPECT_EQ(parseEverySplit("V: " + value8192 + "v\r\n\r\n"), "Malformed message: Field value too long/no CRLF found");
    EXPECT_EQ(parseEverySplit("V: " + std::string(8000, 'v') + "\r\n " + std::string(200, 'w') + "\r\n\r\n"),
              "Malformed message: Folded field value too long/no CRLF found");
    // The default limit admits 100 fields and refuses the 101st. Passing 0 lifts the limit, and
    // passing 1 refuses a second field.
    EXPECT_NE(parseEverySplit(fields100 + "\r\n").find("[F99=x]|"), std::string::npos);
    EXPECT_EQ(parseEverySplit(fields101 + "\r\n"), "Malformed message: Too many header fields");
    EXPECT_NE(parseEverySplit(fields101 + "\r\n", 0).find("[F100=x]|"), std::string::npos) << "0: no limit";
    EXPECT_EQ(parseEverySplit("A: 1\r\nB: 2\r\n\r\n", 1), "Malformed message: Too many header fields");
}

// Input a hostile peer can send without end must hit a limit, not keep the reader busy.
TEST(MessageHeaderTest, EndlessInputRunsIntoALimit)
{
    // Lines without a colon count against the field limit just as fields do, so one real field
    // plus 100 such lines is refused.
    std::string noColon100, noColon101, emptyFolds;
    for (int i = 0; i < 100; ++i) noColon100 += "no colon " + std::to_string(i) + "\r\n";
    noColon101 = noColon100 + "one more\r\n";
    for (int i = 0; i < 9000; ++i) emptyFolds += " \r\n";
    // A few CRs before the LF are accepted, but 9000 CRs or 9000 leading blanks count against the
    // value length even though they are dropped or trimmed. 9000 empty continuation lines run into
    // the folded-value limit.
    const HeaderCase cases[] = {
        {"lines without a colon up to the limit", noColon100 + "\r\n", "|"},
        {"lines without a colon beyond the limit", noColon101 + "\r\n", "Malformed message: Too many header fields"},
        {"lines without a colon count with fields", "A: 1\r\n" + noColon100 + "\r\n",
         "Malformed message: Too many header fields"},
        {"a few CRs before the LF", "V: x\r\r\r\n\r\n", "[V=x]|"},
        {"endless CRs after a value", "V: x" + std::string(9000, '\r') + "\n\r\n",
         "Malformed message: Field value too long/no CRLF found"},
        {"endless CRs inside a value", "V: " + std::string(9000, '\r') + "x\r\n\r\n",
         "Malformed message: Field value too long/no CRLF found"},
        {"endless blanks before a value", "V:" + std::string(9000, ' ') + "x\r\n\r\n",
         "Malformed message: Field value too long/no CRLF found"},
        {"endless empty continuation lines", "V: x\r\n" + emptyFolds + "\r\n",
         "Malformed message: Folded field value too long/no CRLF found"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseEverySplit(c.input), c.expected);
    }
}

TEST(MessageHeaderTest, DecodesEncodedWordsOrLeavesThemAlone)
{
    // Blanks between two adjacent encoded words are dropped, but other text between them is kept.
    // Latin-1 input comes out as UTF-8 bytes, and a "*language" suffix on the charset is ignored.
    // An unknown charset or encoding, bad base64, a bad or truncated "=" escape, and an
    // unterminated word are all returned unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},                          // space between words dropped
        {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},                      // but not other text
        {"Hello =?us-ascii?Q?World?=!", "Hello World!"},
        {"=?iso-8859-1?b?6Q==?=", "\xC3\xA9"},                           // é from Latin-1
        {"=?UTF-8*en?Q?=C3=BC?=", "\xC3\xBC"},                           // language suffix
        {"=?KOI8-R?B?8NLJ1wXU?=", "=?KOI8-R?B?8NLJ1wXU?="},              // unknown charset kept
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},                          // unknown encoding
        {"=?utf-8?b?not base64?=", "=?utf-8?b?not base64?="},
        {"=?utf-8?b?@@@@?=", "=?utf-8?b?@@@@?="},
        {"=?utf-8?q?bad=Z1?=", "=?utf-8?q?bad=Z1?="},
        {"=?utf-8?q?cut=4?=", "=?utf-8?q?cut=4?="},
        {"=?utf-8?q?unterminated", "=?utf-8?q?unterminated"},
        {"a =? b", "a =? b"},
    };
    // The input is streamed into the failure message so a failing case names itself.
    for (const auto& [in, out] : cases) EXPECT_EQ(MessageHeader::decodeWords(in), out) << in;
}

TEST(MessageHeaderTest, WritesNameColonValueLines)
{
    MessageHeader header;
    header.add("Host", "example.com");
    header.add("X-Empty", "");
    std::ostringstream ostr;
    header.write(ostr);
    // Each field is written as "name: value" plus CRLF, with the space kept for an empty value; no
    // blank line is added after the last field.
    EXPECT_EQ(ostr.str(), "Host: example.com\r\nX-Empty: \r\n");
}

TEST(MessageHeaderTest, WriteRefusesFieldsThatWouldBreakTheHeaderAndWritesNothing)
{
    const std::string secret = "tok\r\nX-Injected: 1";
    struct Case {
        const char* what;
        std::string name;
        std::string value;
        std::string message; // empty: written as it is
    };
    // A refused name is quoted in the message with control and non-ASCII bytes shown as \xHH,
    // while an empty name is reported without a quote. Tab, UTF-8 and visible ASCII are accepted
    // in values, and token punctuation in names.
    const Case cases[] = {
        {"CR LF in a value", "Authorization", "bearer " + secret,
         "Invalid argument: Control character in the value of the HTTP header field Authorization"},
        {"lone LF", "X-Token", "a\nb", "Invalid argument: Control character in the value of the HTTP header field X-Token"},
        {"lone CR", "X-Token", "a\rb", "Invalid argument: Control character in the value of the HTTP header field X-Token"},
        {"NUL", "X-Token", std::string("a\0b", 3),
         "Invalid argument: Control character in the value of the HTTP header field X-Token"},
        {"escape", "X-Token", "a\x1b[0m", "Invalid argument: Control character in the value of the HTTP header field X-Token"},
        {"DEL", "X-Token", "a\x7f", "Invalid argument: Control character in the value of the HTTP header field X-Token"},
        {"CR LF in a name", "X-A\r\nX-Injected", "1", "Invalid argument: Invalid HTTP header field name: X-A\\x0D\\x0AX-Injected"},
        {"space in a name", "X A", "1", "Invalid argument: Invalid HTTP header field name: X A"},
        {"colon in a name", "X:A", "1", "Invalid argument: Invalid HTTP header field name: X:A"},
        {"tab in a name", "X\tA", "1", "Invalid argument: Invalid HTTP header field name: X\\x09A"},
        {"empty name", "", "1", "Invalid argument: Invalid HTTP header field name"},
        {"non-ASCII name", "X-\xc3\xa9", "1", "Invalid argument: Invalid HTTP header field name: X-\\xC3\\xA9"},
        {"tab, UTF-8 and visible ASCII in a value", "X-Fine!#$%&'*+.^_`|~9", "a\tb \xc3\xa9 \"q\" (c)", ""},
        {"empty value", "X-Empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageHeader header;
        // A good field before the bad one: nothing at all may be written.
        header.add("Host", "example.com");
        header.add(c.name, c.value);
        std::ostringstream ostr;
        // The test expects write either to produce every field or to throw with ostr still empty,
        // although the valid "Host" field comes before the bad one.
        try {
            header.write(ostr);
            EXPECT_EQ(c.message, "");
            EXPECT_EQ(ostr.str(), "Host: example.com\r\n" + c.name + ": " + c.value + "\r\n");
        } catch (const InvalidArgumentException& e) {
            EXPECT_EQ(e.displayText(), c.message);
            EXPECT_EQ(e.displayText().find("tok"), std::string::npos) << "a value may be a secret";
            EXPECT_EQ(ostr.str(), "");
        }
    }
}

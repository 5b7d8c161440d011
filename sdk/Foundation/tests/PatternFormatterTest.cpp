/*
 * Checks how PatternFormatter turns a pattern of % specifiers into text for one Message. A fixed
 * message with known source, text, priority, time, thread, process and a "user" parameter goes
 * through a fresh formatter for each pattern, and the result is compared with the expected string.
 * The tests cover every specifier, literal and unknown specifiers, width padding, the twelve-hour
 * clock, missing source files, and priority-name tables. They also cover UTC versus local time
 * through %L or the "times" property, and property errors.
 */
#include "Tovra/DateTime.h"
#include "Tovra/Environment.h"
#include "Tovra/Exception.h"
#include "Tovra/PatternFormatter.h"

#include <gtest/gtest.h>

using namespace Tovra;

namespace {

// Tuesday 2024-03-05 14:07:09.123456 UTC.
const Timestamp FIXED_TIME = DateTime(2024, 3, 5, 14, 7, 9, 123, 456).timestamp();

// Builds the same message on every call, so each specifier has a known value. Warning is the
// fourth priority, which is why %l gives 4 and %q gives W.
Message fixedMessage()
{
    Message msg("Porthaul.SocketDispatcher", "hello", Message::PRIO_WARNING, "src/dir/File.cpp", 77);
    msg.setTime(FIXED_TIME);
    msg.setTid(42);
    msg.setThread("worker");
    msg.setPid(4711);
    msg.set("user", "bob");
    return msg;
}

// A new formatter per call keeps property changes in one case out of the next. The output string
// starts empty because format appends to it.
std::string format(const std::string& pattern, const Message& msg = fixedMessage())
{
    AutoPtr<PatternFormatter> pFormatter = new PatternFormatter(pattern);
    std::string text;
    pFormatter->format(msg, text);
    return text;
}

// Only the hour and minute vary, so the clock cases can read %h and %a alone. The short source
// "App" makes %v padding visible.
Message at(int hour, int minute)
{
    Message msg("App", "", Message::PRIO_INFORMATION);
    msg.setTime(DateTime(2024, 1, 1, hour, minute).timestamp());
    return msg;
}

} // namespace

TEST(PatternFormatterTest, EverySpecifier)
{
    struct Case { const char* pattern; std::string expected; };
    // %h turns 14 into 02, and %c is tenths of a second, so 123 ms gives 1. %v[n] keeps the last n
    // characters of the source: 5 gives "tcher". A width equal to the length (25), 0, a non-number
    // or no brackets prints the source whole. %x, like an absent parameter, writes nothing.
    const Case cases[] = {
        {"%s", "Porthaul.SocketDispatcher"}, {"%t", "hello"}, {"%l", "4"}, {"%p", "Warning"},
        {"%q", "W"}, {"%P", "4711"}, {"%T", "worker"}, {"%I", "42"}, {"%U", "src/dir/File.cpp"},
        {"%O", "File.cpp"}, {"%u", "77"}, {"%w", "Tue"}, {"%W", "Tuesday"}, {"%b", "Mar"},
        {"%B", "March"}, {"%d", "05"}, {"%e", "5"}, {"%f", " 5"}, {"%m", "03"}, {"%n", "3"},
        {"%o", " 3"}, {"%y", "24"}, {"%Y", "2024"}, {"%H", "14"}, {"%h", "02"}, {"%a", "pm"},
        {"%A", "PM"}, {"%M", "07"}, {"%S", "09"}, {"%i", "123"}, {"%c", "1"}, {"%F", "123456"},
        {"%z", "Z"}, {"%Z", "GMT"}, {"%E", std::to_string(FIXED_TIME.epochMicroseconds() / 1000000)},
        {"%[user]", "bob"}, {"%[missing]", ""}, {"%x", ""},
        {"%v[5]", "tcher"}, {"%v[25]", "Porthaul.SocketDispatcher"}, {"%v[0]", "Porthaul.SocketDispatcher"},
        {"%v[abc]", "Porthaul.SocketDispatcher"}, {"%v", "Porthaul.SocketDispatcher"},
        {"%Y-%m-%d %H:%M:%S.%i [%p] %s<%I>: %t",
         "2024-03-05 14:07:09.123 [Warning] Porthaul.SocketDispatcher<42>: hello"},
    };
    // The pattern is streamed with each failure so a broken case names itself.
    for (const auto& c : cases) EXPECT_EQ(format(c.pattern), c.expected) << c.pattern;
}

TEST(PatternFormatterTest, LiteralsAndUnknownSpecifiers)
{
    struct Case { const char* pattern; const char* expected; };
    const Case cases[] = {
        {"100%%", "100"},     // the pair writes nothing
        {"abc%", "abc"},      // a trailing "%" is dropped
        {"%", ""},
        {"x%ky", "xy"},       // an unknown specifier writes nothing, its leading text stays
        {"[%t]", "[hello]"},
        {"%[user", "bob"},    // an unclosed parameter name runs to the end
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.pattern), c.expected) << c.pattern;
}

TEST(PatternFormatterTest, ShortSourceIsPaddedToWidth)
{
    // A source shorter than the width is padded on the right with spaces: "App" becomes "App  "
    // for width 5.
    EXPECT_EQ(format("%v[5]|", at(9, 0)), "App  |");
}

TEST(PatternFormatterTest, TwelveHourClockAroundMidnightAndNoon)
{
    // Hour 0 gives 12 am and hour 12 gives 12 pm. These are the edges where hour modulo 12 alone
    // would give 0; 11:59 stays am and 23 gives 11 pm.
    EXPECT_EQ(format("%h %a %A", at(0, 30)), "12 am AM");
    EXPECT_EQ(format("%h %a", at(12, 0)), "12 pm");
    EXPECT_EQ(format("%h %a", at(11, 59)), "11 am");
    EXPECT_EQ(format("%h %a", at(23, 0)), "11 pm");
}

TEST(PatternFormatterTest, MissingSourceFileGivesEmptyFields)
{
    Message msg = fixedMessage();
    msg.setSourceFile(nullptr);
    msg.setSourceLine(0);
    EXPECT_EQ(format("<%U|%O|%u>", msg), "<||0>");
    msg.setSourceFile("C:\\src\\win\\Main.cpp");
    EXPECT_EQ(format("%O", msg), "Main.cpp");
}

// %N should give the same node name that Environment reports.
TEST(PatternFormatterTest, ComputerName) { EXPECT_EQ(format("%N"), Environment::nodeName()); }

TEST(PatternFormatterTest, PriorityOutsideTableIsAssertionFailure)
{
    Message msg = fixedMessage();
    // Priority 9 is past the eight names, so %p trips the range assertion, while %l still prints
    // the raw number.
    msg.setPriority(Message::Priority(9));
    try {
        format("%p", msg);
        FAIL();
    } catch (const AssertionViolationException& exc) {
        EXPECT_EQ(exc.message(), "1 <= prio && prio <= 8");
    }
    EXPECT_EQ(format("%l", msg), "9");
}

TEST(PatternFormatterTest, LocalTimeFromPercentLOrTimesProperty)
{
    // Builds the expected local rendering from the zone offset at FIXED_TIME, so the test holds in
    // any time zone.
    const int tzd = Timezone::tzd(FIXED_TIME);
    DateTime local(FIXED_TIME);
    local.makeLocal(tzd);
    std::string zone;
    DateTimeFormatter::tzdISO(zone, tzd);
    const std::string expected = DateTimeFormatter::format(local, "%H:%M") + " " + zone;

    // %L switches to local time only for the fields after it. At the end of the pattern it changes
    // nothing; at the start every field is local.
    EXPECT_EQ(format("%H:%M %z%L"), "14:07 Z");
    EXPECT_EQ(format("%L%H:%M %z"), expected);
    EXPECT_EQ(format("%H:%M %L%z"), "14:07 " + zone); // fields before %L stay UTC

    AutoPtr<PatternFormatter> pFormatter = new PatternFormatter("%H:%M %z");
    // The times property defaults to UTC. Setting "local" makes the whole pattern local without
    // %L.
    EXPECT_EQ(pFormatter->getProperty("times"), "UTC");
    pFormatter->setProperty("times", "local");
    EXPECT_EQ(pFormatter->getProperty("times"), "local");
    std::string text;
    pFormatter->format(fixedMessage(), text);
    EXPECT_EQ(text, expected);
    pFormatter->setProperty("times", "Local"); // only the exact word switches
    EXPECT_EQ(pFormatter->getProperty("times"), "UTC");
}

TEST(PatternFormatterTest, PriorityNamesNeedExactlyEight)
{
    AutoPtr<PatternFormatter> pFormatter = new PatternFormatter("%p %q");
    // Names may be split by commas or semicolons and are trimmed, giving eight entries. The
    // fourth, W, serves both %p and %q, and getProperty returns the text exactly as it was given.
    const std::string names = " F ; C,E ; W,N,I ,D,T";
    pFormatter->setProperty("priorityNames", names);
    EXPECT_EQ(pFormatter->getProperty("priorityNames"), names);
    std::string text;
    pFormatter->format(fixedMessage(), text);
    EXPECT_EQ(text, "W W");

    // Seven names, nine names and an empty value all throw the same SyntaxException.
    for (const char* bad : {"a,b,c,d,e,f,g", "a,b,c,d,e,f,g,h,i", ""}) {
        try {
            pFormatter->setProperty("priorityNames", bad);
            ADD_FAILURE() << bad;
        } catch (const SyntaxException& exc) {
            EXPECT_EQ(exc.message(), "priorityNames property must specify a comma-separated list of 8 property names");
        }
    }
    EXPECT_EQ(pFormatter->getProperty("priorityNames"), names); // a rejected value changes nothing
}

TEST(PatternFormatterTest, Properties)
{
    AutoPtr<PatternFormatter> pFormatter = new PatternFormatter;
    EXPECT_EQ(pFormatter->getProperty("pattern"), "");
    EXPECT_EQ(pFormatter->getProperty("priorityNames"), "Fatal,Critical,Error,Warning,Notice,Information,Debug,Trace");
    pFormatter->setProperty("pattern", "%q:%t");
    EXPECT_EQ(pFormatter->getProperty("pattern"), "%q:%t");
    std::string text = "prefix ";
    pFormatter->format(fixedMessage(), text);
    EXPECT_EQ(text, "prefix W:hello"); // format appends
    // An unknown property name throws on both set and get.
    EXPECT_THROW(pFormatter->setProperty("colour", "x"), PropertyNotSupportedException);
    EXPECT_THROW(pFormatter->getProperty("colour"), PropertyNotSupportedException);
}

/*
 * Tests for the date, formatting and parsing classes. A broken-down date is turned into a
 * timestamp and back, and DateTimeFormatter's specifiers are checked against fixed strings.
 * DateTimeParser must read back a formatter's output along with its time zone differential, and
 * weekday names are parsed. Every value comes from constants, so neither the clock nor the time
 * zone setting matters.
 */
#include "Tovra/DateTime.h"
#include "Tovra/Exception.h"

#include <gtest/gtest.h>

using namespace Tovra;

TEST(DateTimeTest, FieldsRoundTripThroughTimestamp)
{
    // 2024-02-29 13:45:30.123456 UTC, a Thursday.
    const DateTime dt(2024, 2, 29, 13, 45, 30, 123, 456);
    // Going through the timestamp must keep every field, down to the microsecond.
    const DateTime back(dt.timestamp());
    EXPECT_EQ(back.year(), 2024);
    EXPECT_EQ(back.month(), 2);
    EXPECT_EQ(back.day(), 29);
    EXPECT_EQ(back.hour(), 13);
    EXPECT_EQ(back.minute(), 45);
    EXPECT_EQ(back.second(), 30);
    EXPECT_EQ(back.millisecond(), 123);
    EXPECT_EQ(back.microsecond(), 456);
    EXPECT_EQ(back.dayOfWeek(), DateTime::THURSDAY);
    // Timestamp zero falls on a Thursday, and a negative timestamp must land in 1969.
    EXPECT_EQ(DateTime(Timestamp(0)).dayOfWeek(), DateTime::THURSDAY);
    EXPECT_EQ(DateTime(Timestamp(-1)).year(), 1969);
}

TEST(DateTimeTest, FormatsSpecifiers)
{
    const DateTime dt(2026, 3, 7, 0, 30, 5, 42, 7);
    EXPECT_EQ(DateTimeFormatter::format(dt, "%w %W %b %B %d|%e|%f %m|%n|%o %y %Y"),
              "Sat Saturday Mar March 07|7| 7 03|3| 3 26 2026");
    // At 00:30, %H gives 00 while %h and %a give 12 and am. %F gives milliseconds and microseconds
    // together as six digits.
    EXPECT_EQ(DateTimeFormatter::format(dt, "%H %h %a %A %M %S %i %c %F %z %Z %%"),
              "00 12 am AM 30 05 042 0 042007 Z GMT %");
    EXPECT_EQ(DateTimeFormatter::format(DateTime(2026, 3, 7, 12, 0), "%h%a"), "12pm");
    // A differential of -19800 seconds (-5 h 30 min) gives -05:30 for %z and -0530 for %Z, where
    // the default gave Z and GMT.
    EXPECT_EQ(DateTimeFormatter::format(dt, "%z %Z", -(5 * 3600 + 30 * 60)), "-05:30 -0530");
}

TEST(DateTimeTest, ParsesWhatItFormats)
{
    const char* fmt = "%W, %e %b %y %H:%M:%S %Z";
    const DateTime dt(2026, 12, 16, 8, 5, 9);
    const std::string text = DateTimeFormatter::format(dt, fmt);
    EXPECT_EQ(text, "Wednesday, 16 Dec 26 08:05:09 GMT");
    int tzd = 0;
    EXPECT_EQ(DateTimeParser::parse(fmt, text, tzd).timestamp(), dt.timestamp());
    EXPECT_EQ(tzd, DateTimeFormatter::UTC_TZD);
    // Text that does not match the format raises SyntaxException rather than returning a partial
    // date.
    EXPECT_THROW(DateTimeParser::parse(fmt, "garbage", tzd), SyntaxException);
}

TEST(DateTimeTest, WeekdayNames)
{
    EXPECT_EQ(DateTimeParser::parseDayOfWeek("Sat"), DateTime::SATURDAY);
    EXPECT_EQ(DateTimeParser::parseDayOfWeek("monday"), DateTime::MONDAY);
    try {
        DateTimeParser::parseDayOfWeek("Sa");
        FAIL();
    } catch (const SyntaxException& exc) {
        EXPECT_EQ(exc.message(), "Weekday name must be at least three characters long: Sa");
    }
    EXPECT_THROW(DateTimeParser::parseDayOfWeek("Sun-day"), SyntaxException);
}

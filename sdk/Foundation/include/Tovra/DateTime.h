// Calendar fields (proleptic Gregorian, no leap seconds) of a Timestamp, and back.
#pragma once

#include "Tovra/Timestamp.h"

#include <string>

namespace Tovra {

class DateTime {
public:
    enum DaysOfWeek { SUNDAY = 0, MONDAY, TUESDAY, WEDNESDAY, THURSDAY, FRIDAY, SATURDAY };

    DateTime(); // now, UTC
    explicit DateTime(const Timestamp& ts);
    DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int millisecond = 0, int microsecond = 0);

    int year() const { return _year; }
    int month() const { return _month; }     // 1..12
    int day() const { return _day; }         // 1..31
    int dayOfWeek() const;                   // 0 = Sunday
    int hour() const { return _hour; }       // 0..23
    int hourAMPM() const;                    // 1..12
    bool isPM() const { return _hour >= 12; }
    int minute() const { return _minute; }
    int second() const { return _second; }
    int millisecond() const { return _millisecond; }
    int microsecond() const { return _microsecond; }

    Timestamp timestamp() const;
    // Shifts the fields by a number of seconds (for example a time zone offset).
    void makeLocal(int tzdSeconds);

    static const char* const WEEKDAY_NAMES[7];
    static const char* const MONTH_NAMES[12];

private:
    void assign(Timestamp::TimeVal us);

    int _year = 1970, _month = 1, _day = 1, _hour = 0, _minute = 0, _second = 0;
    int _millisecond = 0, _microsecond = 0;
};

// The local time zone: offset from UTC in seconds, daylight saving included, at the given time.
namespace Timezone {
int tzd(const Timestamp& at);
inline int tzd() { return tzd(Timestamp()); }
} // namespace Timezone

// Formats calendar fields with the date and time specifiers shared by the pattern formatter
// and the log file header: %w %W %b %B %d %e %f %m %n %o %y %Y %H %h %a %A %M %S %i %c %F %z %Z %%.
// tzd is the zone offset in seconds, UTC_TZD for UTC ("Z" / "GMT").
namespace DateTimeFormatter {
constexpr int UTC_TZD = 0xFFFF;
// Appends the output of one specifier; returns false when the character is not a date specifier.
bool formatSpecifier(std::string& out, char spec, const DateTime& dt, int tzd);
std::string format(const DateTime& dt, const std::string& fmt, int tzd = UTC_TZD);
void tzdISO(std::string& out, int tzd);
void tzdRFC(std::string& out, int tzd);
} // namespace DateTimeFormatter

// Parses text written with the same specifiers (the subset used for reading back what
// DateTimeFormatter wrote). Throws SyntaxException on a mismatch.
namespace DateTimeParser {
DateTime parse(const std::string& fmt, const std::string& text, int& tzd);
int parseDayOfWeek(const std::string& text); // English name, at least three letters
} // namespace DateTimeParser

} // namespace Tovra

/*
 * Converts between microseconds since the Unix epoch and calendar fields, formats a DateTime with
 * %-specifiers, and parses text back with the same letters. assign() splits a time value into days
 * and time of day and turns the days into a date with civilFromDays(); timestamp() goes the other
 * way through daysFromCivil(). Both the formatter and the parser take the time-zone difference in
 * seconds, with UTC_TZD standing for UTC. makeLocal() shifts the fields by an offset through a
 * round trip to a timestamp.
 */
#include "Tovra/DateTime.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"

#include <cctype>
#include <cstdio>

namespace Tovra {

const char* const DateTime::WEEKDAY_NAMES[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
const char* const DateTime::MONTH_NAMES[12] = {"January", "February", "March", "April",
                                               "May", "June", "July", "August",
                                               "September", "October", "November", "December"};

namespace {

constexpr Timestamp::TimeVal US_PER_DAY = 86400LL * 1000000;

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
long long daysFromCivil(int y, int m, int d)
{
    // Years are counted from March, so February with its leap day ends the computational year;
    // January and February count toward the previous year.
    y -= m <= 2;
    // An era is a 400-year cycle of 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from March 1: March 1 gives (2)/5 + 0 = 0, and January 1 gives
    // (153*10 + 2)/5 = 306.
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4*146097 + 135080 =
    // 719468, so the result is 0.
    return era * 146097 + (long long)doe - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Year within the era, corrected for the 4-, 100- and 400-year leap rules.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp 0..9 are March through December, and 10 and 11 are January and February, which then add
    // one to the year.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

} // namespace

DateTime::DateTime() { assign(Timestamp().epochMicroseconds()); }

DateTime::DateTime(const Timestamp& ts) { assign(ts.epochMicroseconds()); }

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   int microsecond)
    : _year(year), _month(month), _day(day), _hour(hour), _minute(minute), _second(second),
      _millisecond(millisecond), _microsecond(microsecond)
{
}

void DateTime::assign(Timestamp::TimeVal us)
{
    // Division truncates toward zero, so a negative time gives a negative remainder; borrowing a
    // day keeps rest within one day. For example, -1 µs gives day -1 and rest 86399999999, which
    // is 1969-12-31 23:59:59.999999.
    long long days = us / US_PER_DAY;
    long long rest = us % US_PER_DAY;
    if (rest < 0) {
        rest += US_PER_DAY;
        --days;
    }
    civilFromDays(days, _year, _month, _day);
    const long long secs = rest / 1000000;
    _hour = int(secs / 3600);
    _minute = int(secs / 60 % 60);
    _second = int(secs % 60);
    _millisecond = int(rest / 1000 % 1000);
    _microsecond = int(rest % 1000);
}

int DateTime::dayOfWeek() const
{
    const long long days = daysFromCivil(_year, _month, _day);
    // Day 0 (1970-01-01) is a Thursday, index 4 with Sunday as 0. Below -4, (days+5)%7 lies in
    // -6..0 and +6 maps it into 0..6: day -5 gives 6, Saturday 1969-12-27.
    return int(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
}

int DateTime::hourAMPM() const
{
    // Hour 0 shows as 12 and hour 13 as 1.
    const int h = _hour % 12;
    return h == 0 ? 12 : h;
}

Timestamp DateTime::timestamp() const
{
    const long long days = daysFromCivil(_year, _month, _day);
    const long long secs = days * 86400 + _hour * 3600LL + _minute * 60LL + _second;
    return Timestamp(secs * 1000000 + _millisecond * 1000LL + _microsecond);
}

// The offset is added to the current fields: tzdSeconds 3600 turns 10:00 into 11:00.
void DateTime::makeLocal(int tzdSeconds) { assign(timestamp().epochMicroseconds() + tzdSeconds * 1000000LL); }

namespace DateTimeFormatter {

namespace {
void num(std::string& out, int value, int width, char pad = '0')
{
    char buf[16];
    // A zero-padded or space-padded field of the given width, with wider values printed in full:
    // day 5 at width 2 gives "05" or " 5".
    std::snprintf(buf, sizeof buf, pad == '0' ? "%0*d" : "%*d", width, value);
    out.append(buf);
}
} // namespace

void tzdISO(std::string& out, int tzd)
{
    if (tzd == UTC_TZD) {
        out.push_back('Z');
        return;
    }
    out.push_back(tzd < 0 ? '-' : '+');
    const int a = tzd < 0 ? -tzd : tzd;
    // -19800 seconds gives "-05:30".
    num(out, a / 3600, 2);
    out.push_back(':');
    num(out, a % 3600 / 60, 2);
}

void tzdRFC(std::string& out, int tzd)
{
    if (tzd == UTC_TZD) {
        out.append("GMT");
        return;
    }
    out.push_back(tzd < 0 ? '-' : '+');
    const int a = tzd < 0 ? -tzd : tzd;
    // Same sign and digits without the colon, for example "+0200".
    num(out, a / 3600, 2);
    num(out, a % 3600 / 60, 2);
}

bool formatSpecifier(std::string& out, char spec, const DateTime& dt, int tzd)
{
    switch (spec) {
    // 'w' and 'b' take the first three letters of the name, as in "Mon" or "Jan".
    case 'w': out.append(DateTime::WEEKDAY_NAMES[dt.dayOfWeek()], 3); break;
    case 'W': out.append(DateTime::WEEKDAY_NAMES[dt.dayOfWeek()]); break;
    case 'b': out.append(DateTime::MONTH_NAMES[dt.month() - 1], 3); break;
    case 'B': out.append(DateTime::MONTH_NAMES[dt.month() - 1]); break;
    case 'd': num(out, dt.day(), 2); break;
    case 'e': num(out, dt.day(), 1); break;
    case 'f': num(out, dt.day(), 2, ' '); break;
    case 'm': num(out, dt.month(), 2); break;
    case 'n': num(out, dt.month(), 1); break;
    case 'o': num(out, dt.month(), 2, ' '); break;
    case 'y': num(out, dt.year() % 100, 2); break;
    case 'Y': num(out, dt.year(), 4); break;
    case 'H': num(out, dt.hour(), 2); break;
    case 'h': num(out, dt.hourAMPM(), 2); break;
    case 'a': out.append(dt.isPM() ? "pm" : "am"); break;
    case 'A': out.append(dt.isPM() ? "PM" : "AM"); break;
    case 'M': num(out, dt.minute(), 2); break;
    case 'S': num(out, dt.second(), 2); break;
    case 'i': num(out, dt.millisecond(), 3); break;
    // 'c' is tenths of a second, and 'F' is all six fractional digits: 123 ms and 456 µs give
    // "123456".
    case 'c': num(out, dt.millisecond() / 100, 1); break;
    case 'F': num(out, dt.millisecond() * 1000 + dt.microsecond(), 6); break;
    case 'z': tzdISO(out, tzd); break;
    case 'Z': tzdRFC(out, tzd); break;
    default: return false;
    }
    return true;
}

std::string format(const DateTime& dt, const std::string& fmt, int tzd)
{
    std::string out;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        // A lone '%' at the end is copied as is; an unknown specifier outputs its letter without
        // the '%', so "%q" gives "q".
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out.push_back(fmt[i]);
            continue;
        }
        const char spec = fmt[++i];
        if (!formatSpecifier(out, spec, dt, tzd)) out.push_back(spec);
    }
    return out;
}

} // namespace DateTimeFormatter

namespace DateTimeParser {

namespace {

struct Cursor {
    // Only a reference is held, so text must outlive the Cursor.
    const std::string& text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    void skipSpace() { while (!atEnd() && std::isspace((unsigned char)text[pos])) ++pos; }
    // Reads at most maxDigits digits after skipping whitespace, so "%Y%m" splits "202401" into
    // 2024 and 1; it throws if no digit is found.
    int number(int maxDigits)
    {
        skipSpace();
        int value = 0, digits = 0;
        while (!atEnd() && digits < maxDigits && std::isdigit((unsigned char)text[pos])) {
            value = value * 10 + (text[pos++] - '0');
            ++digits;
        }
        if (digits == 0) throw SyntaxException("Invalid DateTimeString", text);
        return value;
    }
    std::string word()
    {
        skipSpace();
        std::string w;
        while (!atEnd() && std::isalpha((unsigned char)text[pos])) w.push_back(text[pos++]);
        return w;
    }
};

bool prefixMatch(const std::string& word, const char* name)
{
    // At least three letters, each matching the start of name regardless of case: "jan" and "Janu"
    // match January, while "ja" and "Janx" do not.
    if (word.size() < 3) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (name[i] == '\0' || toLowerASCII(word[i]) != toLowerASCII(name[i]))
            return false;
    }
    return true;
}

int parseMonth(const std::string& w)
{
    for (int m = 0; m < 12; ++m)
        if (prefixMatch(w, DateTime::MONTH_NAMES[m])) return m + 1;
    throw SyntaxException("Not a valid month name", w);
}

int parseTzd(Cursor& c)
{
    c.skipSpace();
    const char ch = c.peek();
    if (ch == '+' || ch == '-') {
        ++c.pos;
        const int hours = c.number(2);
        // Both "+0530" and "+05:30" are accepted.
        if (c.peek() == ':') ++c.pos;
        const int minutes = c.number(2);
        const int tzd = hours * 3600 + minutes * 60;
        return ch == '-' ? -tzd : tzd;
    }
    const std::string w = c.word();
    // Only these four names are accepted, and they must match exactly in case.
    if (w == "Z" || w == "GMT" || w == "UTC" || w == "UT") return DateTimeFormatter::UTC_TZD;
    throw SyntaxException("Invalid time zone", w);
}

} // namespace

int parseDayOfWeek(const std::string& text)
{
    if (text.size() < 3) throw SyntaxException("Weekday name must be at least three characters long", text);
    for (int d = 0; d < 7; ++d)
        if (prefixMatch(text, DateTime::WEEKDAY_NAMES[d])) return d;
    throw SyntaxException("Not a valid weekday name", text);
}

DateTime parse(const std::string& fmt, const std::string& text, int& tzd)
{
    Cursor c{text};
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0, micros = 0;
    bool pm = false, ampm = false;
    tzd = DateTimeFormatter::UTC_TZD;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        // Literal format characters must match the text exactly, except that whitespace in fmt
        // skips any run of whitespace in text, including none.
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            if (std::isspace((unsigned char)fmt[i])) c.skipSpace();
            else if (c.peek() == fmt[i]) ++c.pos;
            else throw SyntaxException("Invalid DateTimeString", text);
            continue;
        }
        switch (fmt[++i]) {
        // The weekday is checked but does not change the result.
        case 'w': case 'W': parseDayOfWeek(c.word()); break;
        case 'b': case 'B': month = parseMonth(c.word()); break;
        case 'd': case 'e': case 'f': day = c.number(2); break;
        case 'm': case 'n': case 'o': month = c.number(2); break;
        // Two-digit years 00-69 map to 2000-2069 and 70-99 to 1970-1999: "24" gives 2024 and "85"
        // gives 1985.
        case 'y': year = c.number(2); year += year < 70 ? 2000 : 1900; break;
        case 'Y': year = c.number(4); break;
        case 'H': hour = c.number(2); break;
        case 'h': hour = c.number(2); ampm = true; break;
        // Any word other than "pm" or "PM" counts as AM.
        case 'a': case 'A': { const std::string w = c.word(); pm = w == "pm" || w == "PM"; break; }
        case 'M': minute = c.number(2); break;
        case 'S': second = c.number(2); break;
        case 'i': millis = c.number(3); break;
        case 'c': millis = c.number(1) * 100; break;
        // Six digits are split into milliseconds and microseconds: 123456 gives 123 and 456.
        case 'F': { const int f = c.number(6); millis = f / 1000; micros = f % 1000; break; }
        case 'z': case 'Z': tzd = parseTzd(c); break;
        // An unknown specifier consumes no text.
        default: break;
        }
    }
    // 12 AM becomes 0, 12 PM stays 12, and 3 PM becomes 15.
    if (ampm) hour = hour % 12 + (pm ? 12 : 0);
    // second may be 60, for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        throw SyntaxException("Invalid DateTimeString", text);
    DateTime dt(year, month, day, hour, minute, second, millis, micros);
    // The fields were read as local time at offset tzd, so shifting by -tzd yields UTC: 10:00 at
    // +02:00 becomes 08:00.
    if (tzd != DateTimeFormatter::UTC_TZD) dt.makeLocal(-tzd);
    return dt;
}

} // namespace DateTimeParser

} // namespace Tovra

/*
 * Reads and writes the field block of an HTTP message. read takes "Name: value" lines from a
 * stream buffer up to the empty line, joins folded continuation lines, trims trailing space,
 * decodes encoded words into UTF-8 and adds each field. Limits apply to the field count, name
 * length, value length and dropped carriage returns. write checks every name and value before it
 * emits them as CRLF-terminated lines. decodeWord accepts B (Base64) and Q encodings in UTF-8,
 * ASCII or Latin-1 and leaves any other word as literal text.
 */
#include "Tovra/MessageHeader.h"

#include "StartLineReading.h"
#include "WireText.h"
#include "Tovra/Base64.h"
#include "Tovra/NetException.h"
#include "Tovra/String.h"

#include <istream>
#include <ostream>

namespace Tovra::Net {

namespace {

constexpr int eof = std::char_traits<char>::eof();

// Appends the rest of a line to value (a CR without LF is dropped) and returns the first
// character of the next line; EOF ends the line too.
// Dropped CRs count against a limit of their own, so that a run of them cannot go on forever.
int readValueLine(std::streambuf& buf, int ch, std::string& value, const char* tooLong)
{
    // The limit covers the whole value, so continuation lines appended by later calls share it.
    constexpr std::size_t limit = MessageHeader::MAX_VALUE_LENGTH;
    std::size_t crs = 0;
    // Example: "abc\r\nX" leaves value "abc", counts one CR, stops at the LF and returns 'X'.
    while (ch != eof && ch != '\n' && value.size() < limit && crs <= limit) {
        if (ch == '\r')
            ++crs;
        else
            value += char(ch);
        ch = buf.sbumpc();
    }
    while (ch == '\r' && crs++ <= limit) ch = buf.sbumpc();
    // Returning the first character of the next line lets the caller test it for folding (a space
    // or tab).
    if (ch == '\n') return buf.sbumpc();
    // Any other character means the value reached the limit before its line ended.
    if (ch != eof) throw MessageException(tooLong);
    return eof;
}

void trimRight(std::string& s)
{
    std::size_t n = s.size();
    while (n > 0 && isSpace(static_cast<unsigned char>(s[n - 1]))) --n;
    s.resize(n);
}

bool decodeQ(const std::string& text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=') {
            // An '=' needs two more characters, so "=4" at the end of the data fails the whole
            // word.
            if (i + 2 >= text.size()) return false;
            int hi = hexDigitValue(text[i + 1]);
            int lo = hexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // Example: "=E9" gives the byte 0xE9.
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

std::string latin1ToUTF8(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes
            // 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

enum class Charset { UTF8, Latin1, Unknown };

Charset charsetOf(std::string name)
{
    // RFC 2231 allows a language after "*": "=?utf-8*en?Q?...?=".
    name = name.substr(0, name.find('*'));
    // ASCII text is already valid UTF-8, so its bytes pass unchanged.
    for (const char* n : {"utf-8", "utf8", "us-ascii", "ascii"})
        if (equalsIgnoreCase(name, n)) return Charset::UTF8;
    for (const char* n : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1"})
        if (equalsIgnoreCase(name, n)) return Charset::Latin1;
    return Charset::Unknown;
}

// Decodes the encoded word starting at text[start] ("=?"); on success stores the UTF-8 text
// and the position after the closing "?=".
bool decodeWord(const std::string& text, std::size_t start, std::string& decoded, std::size_t& end)
{
    // The layout is "=?charset?E?data?=". Example: "=?utf-8?Q?a_b?=" starting at 0 gives
    // charsetEnd 7, encoding 'q', dataStart 10, dataEnd 13 and data "a_b". That decodes to "a b",
    // with end 15.
    std::size_t charsetEnd = text.find('?', start + 2);
    if (charsetEnd == std::string::npos || charsetEnd == start + 2) return false;
    // The encoding must be exactly one character followed by '?'.
    if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') return false;
    char encoding = toLowerASCII(text[charsetEnd + 1]);
    std::size_t dataStart = charsetEnd + 3;
    std::size_t dataEnd = text.find("?=", dataStart);
    if (dataEnd == std::string::npos) return false;
    std::string charset = text.substr(start + 2, charsetEnd - start - 2);
    std::string data = text.substr(dataStart, dataEnd - dataStart);
    // An encoded word contains no white space; one with spaces is left as literal text.
    if (charset.find_first_of(" \t") != std::string::npos || data.find_first_of(" \t") != std::string::npos)
        return false;
    Charset cs = charsetOf(charset);
    // An unknown charset is not converted, so the word stays as written.
    if (cs == Charset::Unknown) return false;
    std::string bytes;
    if (encoding == 'b') {
        try {
            bytes = Base64::decode(data);
        } catch (const Exception&) {
            return false;
        }
    } else if (encoding != 'q' || !decodeQ(data, bytes)) {
        return false;
    }
    // UTF-8 and ASCII bytes are passed on unchanged.
    decoded = cs == Charset::Latin1 ? latin1ToUTF8(bytes) : bytes;
    end = dataEnd + 2;
    return true;
}

bool allSpace(const std::string& s)
{
    for (char c : s)
        if (!isSpace(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

void skipLeadingSpace(std::streambuf& buf, int& ch, const char* what)
{
    for (int n = 0; isSpace(ch); ++n) {
        // Up to MAX_START_LINE_SPACE white-space characters are skipped and one more throws. ch is
        // left on the first character that is not white space.
        if (n == MAX_START_LINE_SPACE) throw MessageException(std::string("Too much white space before the ") + what);
        ch = buf.sbumpc();
    }
}

void MessageHeader::checkFields() const
{
    for (const auto& [name, value] : *this) {
        if (!isToken(name)) throw InvalidArgumentException("Invalid HTTP header field name", printable(name));
        if (!isFieldValue(value))
            throw InvalidArgumentException("Control character in the value of the HTTP header field " + name);
    }
}

void MessageHeader::write(std::ostream& ostr) const
{
    // Every field is checked before anything is written, so an invalid field leaves the stream
    // untouched.
    checkFields();
    for (const auto& [name, value] : *this) ostr << name << ": " << value << "\r\n";
}

void MessageHeader::read(std::istream& istr)
{
    std::streambuf& buf = *istr.rdbuf();
    int fields = 0;
    int ch = buf.sbumpc();
    // An empty line (a CR or LF at the start of a line) or the end of input ends the block.
    while (ch != eof && ch != '\r' && ch != '\n') {
        // A _fieldLimit of 0 or less means there is no limit.
        if (_fieldLimit > 0 && fields == _fieldLimit) throw MessageException("Too many header fields");
        std::string name;
        while (ch != eof && ch != ':' && ch != '\n' && name.size() < std::size_t(MAX_NAME_LENGTH)) {
            name += char(ch);
            ch = buf.sbumpc();
        }
        if (ch == '\n') {
            // A line without a colon carries no field, but counts as one: otherwise a peer
            // could send such lines without end.
            ++fields;
            ch = buf.sbumpc();
            continue;
        }
        // Reached when the name hit MAX_NAME_LENGTH, or the input ended before a colon.
        if (ch != ':') throw MessageException("Field name too long/no colon found");
        ch = buf.sbumpc();
        // Leading blanks of the value are skipped, at most MAX_VALUE_LENGTH of them.
        for (int blanks = 0; ch == ' ' || ch == '\t'; ++blanks) {
            if (blanks == MAX_VALUE_LENGTH) throw MessageException("Field value too long/no CRLF found");
            ch = buf.sbumpc();
        }
        std::string value;
        // Each following line that starts with a space or tab continues the value, and its leading
        // blank is kept: "a\r\n b" becomes "a b".
        ch = readValueLine(buf, ch, value, "Field value too long/no CRLF found");
        while (ch == ' ' || ch == '\t') ch = readValueLine(buf, ch, value, "Folded field value too long/no CRLF found");
        trimRight(value);
        // The value is stored decoded; its encoded form is not kept.
        add(name, decodeWords(value));
        ++fields;
    }
    // Consumes the LF of a CRLF blank line. After a blank line that is a bare LF, sbumpc has
    // already moved past it.
    if (ch == '\r' && buf.sgetc() == '\n') buf.sbumpc();
}

std::string MessageHeader::decodeWords(const std::string& text)
{
    // Text without "=?" is returned as it is, without scanning.
    if (text.find("=?") == std::string::npos) return text;
    std::string out;
    std::size_t pos = 0;
    bool afterWord = false;
    while (pos < text.size()) {
        std::size_t start = text.find("=?", pos);
        if (start == std::string::npos) {
            out.append(text, pos);
            break;
        }
        std::string between = text.substr(pos, start - pos);
        std::string decoded;
        std::size_t end = 0;
        // Example: "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab", while "x =?utf-8?Q?a?=" keeps its
        // space and gives "x a".
        if (decodeWord(text, start, decoded, end)) {
            // White space that only separates two encoded words is not part of the text.
            if (!(afterWord && allSpace(between))) out += between;
            out += decoded;
            pos = end;
            afterWord = true;
        } else {
            out += between;
            // A malformed word is kept literally, and scanning resumes right after its "=?".
            out += "=?";
            pos = start + 2;
            afterWord = false;
        }
    }
    return out;
}

} // namespace Tovra::Net

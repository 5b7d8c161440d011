/*
 * Parses property text into its key-value store: each entry is a key, then '=' or ':', then a
 * value that may use backslash escapes and continue over several lines. load clears the existing
 * properties first, then parses entries until the input ends.
 */
#include "Tovra/Util/PropertyFileConfiguration.h"

#include "FileStream.h"
#include "Tovra/String.h"

namespace Tovra::Util {

namespace {

constexpr int EOF_CHAR = std::char_traits<char>::eof();
// What the value reader returns for an unescaped line end: it ends the value like NUL does.
constexpr int END_OF_VALUE = 0;

// One character of a value after escape processing; continuations are consumed here.
int readValueChar(std::istream& istr)
{
    for (;;) {
        int c = istr.get();
        // Checked before escapes, so only a raw line end ends the value; an escaped "\n" yields a
        // newline character in the value.
        if (c == '\n' || c == '\r') return END_OF_VALUE;
        if (c != '\\') return c;
        c = istr.get();
        switch (c) {
        case 't': return '\t';
        case 'r': return '\r';
        case 'n': return '\n';
        case 'f': return '\f';
        // A backslash before a line end joins the next line, for CRLF as well as LF.
        case '\r':
            if (istr.peek() == '\n') istr.get();
            continue;
        case '\n': continue;
        default: return c; // also EOF: a trailing backslash adds nothing
        }
    }
}

} // namespace

PropertyFileConfiguration::PropertyFileConfiguration() = default;

PropertyFileConfiguration::PropertyFileConfiguration(std::istream& istr) { load(istr); }

PropertyFileConfiguration::PropertyFileConfiguration(const std::string& path) { load(path); }

PropertyFileConfiguration::~PropertyFileConfiguration() = default;

void PropertyFileConfiguration::load(std::istream& istr)
{
    ScopedLock<Mutex> lock(mutex());
    clear();
    while (istr.peek() != EOF_CHAR) parseEntry(istr);
}

void PropertyFileConfiguration::load(const std::string& path)
{
    std::ifstream file;
    openInputFile(file, path);
    load(file);
}

void PropertyFileConfiguration::parseEntry(std::istream& istr)
{
    int c = istr.get();
    while (c != EOF_CHAR && isSpace(c)) c = istr.get();
    if (c == EOF_CHAR) return;
    if (c == '#' || c == '!') {
        while (c != EOF_CHAR && c != '\n' && c != '\r') c = istr.get();
        return;
    }
    std::string key;
    while (c != EOF_CHAR && c != '=' && c != ':' && c != '\n' && c != '\r') {
        key += char(c);
        c = istr.get();
    }
    std::string value;
    // A key that ends at a line end or end of input gets an empty value.
    if (c == '=' || c == ':') {
        for (c = readValueChar(istr); c != EOF_CHAR && c != END_OF_VALUE; c = readValueChar(istr)) value += char(c);
    }
    // Whitespace around both key and value is trimmed before storing.
    setRaw(trim(key), trim(value));
}

} // namespace Tovra::Util

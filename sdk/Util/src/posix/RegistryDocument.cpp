// POSIX: the .reg text of one registry root. Pure text processing; the file handling is in
// RegistryFile.cpp.
#include "RegistryDocument.h"

#include "Tovra/Exception.h"
#include "Tovra/String.h"
#include "Tovra/UnicodeConverter.h"

#include <cstdio>

namespace Tovra::Util {

namespace {

// Must be the first line of a file that is not blank or a comment, and is written first by text().
const char* const header = "Windows Registry Editor Version 5.00";
// The registry type numbers that get readable text forms; every other type round-trips as hex(N):.
constexpr std::uint32_t typeString = 1, typeBinary = 3, typeDword = 4;

// Carries the file and line into every DataFormatException raised while parsing.
class Damage {
public:
    Damage(const std::string& fileName, std::size_t line) : _fileName(fileName), _line(line) {}
    [[noreturn]] void raise(const std::string& reason) const
    {
        throw DataFormatException("Damaged registry file",
                                  _fileName + ", line " + std::to_string(_line) + ": " + reason);
    }

private:
    // A reference: a Damage must not outlive the file name it was built from, which holds for
    // parse, where both live within one loop iteration.
    const std::string& _fileName;
    std::size_t _line;
};

// A logical line numbered by its first physical line, so errors in wrapped hex data point at the
// line where the value starts.
struct Line {
    std::size_t number;
    std::string text;
};

// Physical lines joined where one ends in "\" (the continuation of long hex data), trimmed.
std::vector<Line> logicalLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t number = 0;
    bool continued = false;
    std::size_t pos = 0;
    // A fixed three-byte prefix is skipped when the text begins with it.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // Trimming also drops the two leading spaces that text() puts on wrapped hex lines, and a
        // trailing carriage return.
        std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++number;
        // A continuation line is glued onto the previous logical line and does not start a new
        // one.
        if (continued)
            lines.back().text += line;
        else
            lines.push_back({number, line});
        // The trailing "\" is removed so that, for example, "hex:01,02,\" followed by "  03" joins
        // into "hex:01,02,03".
        continued = !line.empty() && line.back() == '\\';
        if (continued) lines.back().text.pop_back();
    }
    return lines;
}

// A quoted text starting at pos (on the opening quote); pos ends after the closing quote.
std::string unquote(const std::string& s, std::size_t& pos, const Damage& damage)
{
    std::string out;
    // Starts one past the opening quote; on success pos points just after the closing quote, which
    // callers use to check what follows.
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            // A backslash as the last character is treated as an unterminated text.
            if (++pos >= s.size()) break;
            switch (s[pos]) {
            case '\\':
            case '"': out += s[pos]; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            // Only the four escapes written by quote() are accepted.
            default: damage.raise("bad escape in quoted text");
            }
        } else {
            out += c;
        }
    }
    damage.raise("unterminated quoted text");
}

std::string quote(const std::string& s)
{
    std::string out = "\"";
    // Line breaks cannot stand in a line; only names can hold them here, since string data
    // with control characters is written in hex.
    for (char c : s) {
        // Backslash and quote get a backslash before them, and line breaks become \n and \r, which
        // unquote() reverses exactly.
        if (c == '\\' || c == '"')
            out += '\\';
        else if (c == '\n' || c == '\r') {
            out += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        out += c;
    }
    return out + '"';
}

bool parseHexNumber(const std::string& s, std::uint32_t& value)
{
    // At most eight hex digits, so the result always fits in 32 bits without overflow.
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char c : s) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return false;
        value = value * 16 + std::uint32_t(digit);
    }
    return true;
}

std::string hexBytes(const std::string& list, const Damage& damage)
{
    std::string bytes;
    // "hex:" with nothing or only blanks after it is an empty byte string.
    if (trim(list).empty()) return bytes;
    for (const std::string& item : split(list, ",", false)) {
        std::uint32_t value = 0;
        // Each byte needs exactly two hex digits, so "1" or "001" is reported as damage.
        if (item.size() != 2 || !parseHexNumber(item, value)) damage.raise("bad hex byte \"" + item + "\"");
        bytes += char(value);
    }
    return bytes;
}

std::string utf16Bytes(const std::string& text)
{
    std::string bytes;
    // Stores the text as UTF-16LE with a two-byte terminator, as the registry does: "ab" becomes
    // 61 00 62 00 00 00.
    for (char16_t c : UnicodeConverter::toUTF16(text)) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes.append(2, '\0');
}

void parseData(const std::string& data, RegistryDocument::Value& value, const Damage& damage)
{
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        const std::string text = unquote(data, pos, damage);
        // A quoted string may be followed only by blanks.
        if (!trim(data.substr(pos)).empty()) damage.raise("text after the closing quote");
        value.type = typeString;
        value.bytes = utf16Bytes(text);
    } else if (data.compare(0, 6, "dword:") == 0) {
        std::uint32_t number = 0;
        if (!parseHexNumber(data.substr(6), number)) damage.raise("bad dword");
        value.type = typeDword;
        // Little-endian order: dword:00000102 becomes the bytes 02 01 00 00.
        value.bytes = {char(number), char(number >> 8), char(number >> 16), char(number >> 24)};
    } else if (data.compare(0, 4, "hex:") == 0) {
        value.type = typeBinary;
        value.bytes = hexBytes(data.substr(4), damage);
    } else if (data.compare(0, 4, "hex(") == 0) {
        // hex(N): gives the type number in hex, for example hex(b): is type 11; the bytes that
        // follow are taken as they are.
        const auto close = data.find("):", 4);
        if (close == std::string::npos || !parseHexNumber(data.substr(4, close - 4), value.type))
            damage.raise("bad value type");
        value.bytes = hexBytes(data.substr(close + 2), damage);
    } else {
        // Deletion entries ("name"=-) are rejected like key deletions, since a document holds only
        // what exists.
        damage.raise(data == "-" ? "a value deletion" : "unknown value form");
    }
}

// "[ROOT\a\b]" to "a\b".
std::string keyPath(const std::string& line, const std::string& rootName, const Damage& damage)
{
    // The caller has checked that the line starts with "[", so the name is everything between the
    // brackets.
    if (line.back() != ']') damage.raise("unterminated key name");
    const std::string name = line.substr(1, line.size() - 2);
    // The root alone names the root key, whose path is "".
    if (name == rootName) return std::string();
    if (name.compare(0, rootName.size() + 1, rootName + "\\") != 0) damage.raise("a key outside " + rootName);
    const std::string path = name.substr(rootName.size() + 1);
    // Rejects a trailing "\" and a "\\" pair, either of which would mean an empty segment.
    if (path.empty() || path.back() == '\\' || path.find("\\\\") != std::string::npos) damage.raise("an empty key name");
    return path;
}

void parseValueLine(const std::string& line, RegistryDocument::Key& key, const Damage& damage)
{
    RegistryDocument::Value value;
    // Starting at 1 skips "@", the default value, whose name stays "".
    std::size_t pos = 1;
    if (line[0] == '"') {
        pos = 0;
        value.name = unquote(line, pos, damage);
    }
    while (pos < line.size() && isSpace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') damage.raise("\"=\" expected after the value name");
    // A value given twice in one key keeps its first place and takes the later data, through
    // setValue.
    parseData(trim(line.substr(pos + 1)), value, damage);
    RegistryDocument::setValue(key, value.name, value.type, value.bytes);
}

bool readableString(const RegistryDocument::Value& value, std::string& text)
{
    const std::string& b = value.bytes;
    // Only type 1 with whole UTF-16 units ending in a zero unit can be written as quoted text.
    if (value.type != typeString || b.size() < 2 || b.size() % 2 != 0) return false;
    std::u16string units;
    for (std::size_t i = 0; i < b.size(); i += 2) units += char16_t(std::uint8_t(b[i]) | (std::uint8_t(b[i + 1]) << 8));
    if (units.back() != 0) return false;
    units.pop_back();
    // Any control character below 0x20 sends the value to hex, so quoted string data never holds a
    // line break.
    for (char16_t c : units)
        if (c < 0x20) return false;
    text = UnicodeConverter::toUTF8(units);
    // Lone surrogates would not come back the same.
    return UnicodeConverter::toUTF16(text) == units;
}

std::string dataText(const RegistryDocument::Value& value, std::size_t column)
{
    std::string text;
    if (readableString(value, text)) return quote(text);
    // Only an exactly four-byte DWORD is written as dword:, with the bytes read back in
    // little-endian order; any other length falls through to hex(4):.
    if (value.type == typeDword && value.bytes.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(std::uint8_t(value.bytes[0])) |
                                                       unsigned(std::uint8_t(value.bytes[1])) << 8 |
                                                       unsigned(std::uint8_t(value.bytes[2])) << 16 |
                                                       unsigned(std::uint8_t(value.bytes[3])) << 24);
        return buf;
    }
    char buf[24];
    if (value.type == typeBinary)
        std::snprintf(buf, sizeof buf, "hex:");
    else
        std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(value.type));
    text = buf;
    // column counts from the start of the output line: the name and "=" are passed in, and the
    // prefix adds its own length.
    column += text.size();
    // Lines wrap before 80 columns like the registry editor's own export.
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", unsigned(std::uint8_t(value.bytes[i])));
        text += buf;
        column += 2;
        if (i + 1 == value.bytes.size()) break;
        text += ',';
        // After each comma the line wraps once past 76 columns; wrapped lines start with two
        // spaces, so column restarts at 2.
        if (++column > 76) {
            text += "\\\n  ";
            column = 2;
        }
    }
    return text;
}

} // namespace

// The root key always exists under the empty path, so find("") never returns null and create() can
// start from it.
RegistryDocument::RegistryDocument() { _keys.emplace(std::string(), Key{}); }

RegistryDocument RegistryDocument::parse(const std::string& text, const std::string& rootName,
                                         const std::string& fileName)
{
    RegistryDocument doc;
    Key* current = nullptr;
    bool seenHeader = false;
    for (const Line& line : logicalLines(text)) {
        const Damage damage(fileName, line.number);
        // Blank lines and lines starting with ";" are skipped everywhere, even before the header.
        if (line.text.empty() || line.text[0] == ';') continue;
        if (!seenHeader) {
            if (line.text != header) damage.raise("not a registry file");
            seenHeader = true;
        } else if (line.text[0] == '[') {
            // Key deletions ("[-...]") are rejected rather than applied.
            if (line.text.compare(0, 2, "[-") == 0) damage.raise("a key deletion");
            // A key section seen twice returns the same Key, so the values of both sections merge.
            current = &doc.create(keyPath(line.text, rootName, damage));
        } else if (line.text[0] == '"' || line.text[0] == '@') {
            // Values before the first key section have nowhere to go.
            if (!current) damage.raise("a value outside a key");
            parseValueLine(line.text, *current, damage);
        } else {
            damage.raise("unexpected text");
        }
    }
    return doc;
}

std::string RegistryDocument::text(const std::string& rootName) const
{
    std::string out = header;
    out += "\n\n";
    // The map is ordered by lower-case path, so the root comes first and every parent comes before
    // its children, because a path sorts before any longer path it starts.
    for (const auto& [lower, key] : _keys) {
        out += "[" + rootName + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
        for (const Value& value : key.values) {
            // Each key is written even without values, and "@" stands for the default value.
            const std::string name = value.name.empty() ? "@" : quote(value.name);
            out += name + "=" + dataText(value, name.size() + 1) + "\n";
        }
        out += "\n";
    }
    return out;
}

RegistryDocument::Key* RegistryDocument::find(const std::string& path)
{
    const auto it = _keys.find(toLowerASCII(path));
    return it == _keys.end() ? nullptr : &it->second;
}

const RegistryDocument::Key* RegistryDocument::find(const std::string& path) const
{
    const auto it = _keys.find(toLowerASCII(path));
    return it == _keys.end() ? nullptr : &it->second;
}

RegistryDocument::Key& RegistryDocument::create(const std::string& path)
{
    std::string::size_type end = 0;
    // Returns the root for an empty path; otherwise the loop ends on the last prefix, which is the
    // full path.
    Key* key = find(std::string());
    while (end != std::string::npos && !path.empty()) {
        // Each round finds the next "\" after the previous one: "A\B\C" yields the prefixes "A",
        // "A\B" and "A\B\C", each added if absent.
        end = path.find('\\', end + (end ? 1 : 0));
        const std::string prefix = path.substr(0, end);
        // emplace leaves an existing entry alone, which keeps the spelling under which a key was
        // first created.
        auto [it, added] = _keys.emplace(toLowerASCII(prefix), Key{prefix, {}});
        key = &it->second;
    }
    return *key;
}

bool RegistryDocument::remove(const std::string& path)
{
    // The root cannot be removed.
    if (path.empty()) return false;
    const std::string lower = toLowerASCII(path);
    if (_keys.erase(lower) == 0) return false;
    // Not one range from the key itself: "a b" sorts between "a" and "a\b".
    const std::string prefix = lower + "\\";
    for (auto it = _keys.lower_bound(prefix); it != _keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
        it = _keys.erase(it);
    return true;
}

std::vector<std::string> RegistryDocument::children(const std::string& path) const
{
    // For the root the prefix is empty and the range is the whole map; the root's own empty rest
    // is skipped below.
    const std::string prefix = path.empty() ? std::string() : toLowerASCII(path) + "\\";
    std::vector<std::string> names;
    for (auto it = _keys.lower_bound(prefix); it != _keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        // The rest is cut from the stored spelling by the length of the lower-case prefix; ASCII
        // lowering keeps the length the same.
        const std::string rest = it->second.path.substr(prefix.size());
        // Only direct children are kept: "a\b" is listed under "a", while "a\b\c" is not.
        if (!rest.empty() && rest.find('\\') == std::string::npos) names.push_back(rest);
    }
    return names;
}

const RegistryDocument::Value* RegistryDocument::findValue(const Key& key, const std::string& name)
{
    const std::string lower = toLowerASCII(name);
    for (const Value& value : key.values)
        if (toLowerASCII(value.name) == lower) return &value;
    return nullptr;
}

void RegistryDocument::setValue(Key& key, const std::string& name, std::uint32_t type, const std::string& bytes)
{
    // The const_cast is sound because key is not const; a found value keeps its position in the
    // list.
    if (auto* value = const_cast<Value*>(findValue(key, name))) {
        value->type = type;
        value->bytes = bytes;
    } else {
        key.values.push_back({name, type, bytes});
    }
}

bool RegistryDocument::removeValue(Key& key, const std::string& name)
{
    const std::string lower = toLowerASCII(name);
    for (auto it = key.values.begin(); it != key.values.end(); ++it)
        if (toLowerASCII(it->name) == lower) {
            key.values.erase(it);
            return true;
        }
    return false;
}

} // namespace Tovra::Util

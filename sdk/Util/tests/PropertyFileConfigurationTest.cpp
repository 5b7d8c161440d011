/*
 * Tests the reader for "key = value" property text: separators, line continuations, escapes,
 * comments and all three line-ending styles. A subclass exposes the stored map, so each case
 * compares raw entries. A stream buffer that hands out text in pieces shows that the result does
 * not depend on where reads split the input. Further tests check that loading replaces earlier
 * content and that files are read, with a missing file raising OpenFileException.
 */
#include "Tovra/Exception.h"
#include "Tovra/Process.h"
#include "Tovra/Util/PropertyFileConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

// Exposes the parsed map, so that tests see every entry exactly as stored.
class InspectablePropertyFile : public PropertyFileConfiguration {
public:
    using PropertyFileConfiguration::map;
};

using StringMap = std::map<std::string, std::string>;

// Loads into a fresh object and returns the map by value, so the result outlives the
// configuration.
StringMap parse(const std::string& text)
{
    AutoPtr<InspectablePropertyFile> cfg(new InspectablePropertyFile);
    std::istringstream in(text);
    cfg->load(in);
    return cfg->map();
}

// Hands out the text in the given pieces, one per underflow, as a socket or pipe would.
class PiecewiseBuffer : public std::streambuf {
public:
    explicit PiecewiseBuffer(std::vector<std::string> pieces) : _pieces(std::move(pieces)) {}

protected:
    // Skipping empty pieces lets a split at position 0 or at the very end still give the next data
    // or a clean end of file.
    int_type underflow() override
    {
        while (_next < _pieces.size()) {
            std::string& piece = _pieces[_next++];
            if (piece.empty()) continue;
            // The get area points into a string owned by _pieces, so it stays valid as long as the
            // buffer exists.
            setg(piece.data(), piece.data(), piece.data() + piece.size());
            return traits_type::to_int_type(piece[0]);
        }
        return traits_type::eof();
    }

private:
    std::vector<std::string> _pieces;
    std::size_t _next = 0;
};

} // namespace

TEST(PropertyFileConfigurationTest, EntrySyntax)
{
    struct Case { std::string text; StringMap expected; };
    // The first ":" or "=" separates key from value. A backslash at a line end joins the next line
    // and keeps that line's leading spaces. \t, \n, \r and \f become control characters, while
    // other escaped characters stand for themselves. Trimming applies after unescaping, a NUL byte
    // ends a line, "#" and "!" start comments only at the beginning of a line, a backslash in a
    // key is kept, and a later duplicate wins.
    const Case cases[] = {
        {"a = b", {{"a", "b"}}},
        {"a:b=c", {{"a", "b=c"}}},
        {"a=b:c", {{"a", "b:c"}}},
        {"key\nnext = 1", {{"key", ""}, {"next", "1"}}},
        {"key", {{"key", ""}}},
        {"  spaced key\t =\t value with  spaces \t", {{"spaced key", "value with  spaces"}}},
        {"a = x\\\n   b", {{"a", "x   b"}}},
        {"a = x\\\r\n   b\r\nc = d", {{"a", "x   b"}, {"c", "d"}}},
        {"a = x\\\ry", {{"a", "xy"}}},
        {"a = one\r\nb = two\r\n", {{"a", "one"}, {"b", "two"}}},
        {"a = one\rb = two", {{"a", "one"}, {"b", "two"}}},
        {"path = C:\\\\dir\\\\file", {{"path", "C:\\dir\\file"}}},
        {"a = 1\\=2\\:3\\q", {{"a", "1=2:3q"}}},
        {"a = x\\ty\\nz\\rw\\fv", {{"a", "x\ty\nz\rw\fv"}}},
        {"a = \\t\\n", {{"a", ""}}},
        {"a = x\\", {{"a", "x"}}},
        {std::string("a=b\0c=d", 7), {{"a", "b"}, {"c", "d"}}},
        {"# c = 1\n! d = 2\n   #e = 3\n\te = 4 # not a comment", {{"e", "4 # not a comment"}}},
        {"a\\b = c", {{"a\\b", "c"}}},
        {"a = 1\na = 2", {{"a", "2"}}},
        {"= v", {{"", "v"}}},
        {"", {}},
        {" \r\n\t\v\f", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(PropertyFileConfigurationTest, SplitAtEveryByteParsesTheSame)
{
    const std::string text = "# defaults\r\nsshPath = %SystemRoot%\\\\system32\\\\ssh.exe\r\n\r\n"
                             "logging.channels.file.pattern = %L%Y-%m-%d \\\r\n   [%p] %t\r\nalone\r\nk:v=w\\\n\tx";
    const StringMap whole = parse(text);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole.at("logging.channels.file.pattern"), "%L%Y-%m-%d    [%p] %t");
    // Every split from 0 to the full length, including an empty first or second piece, must give
    // the same four entries. This also covers splits between "\r" and "\n" and right after a
    // continuation backslash.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        PiecewiseBuffer buffer({text.substr(0, split), text.substr(split)});
        std::istream in(&buffer);
        AutoPtr<InspectablePropertyFile> cfg(new InspectablePropertyFile);
        cfg->load(in);
        EXPECT_EQ(cfg->map(), whole) << "split at " << split;
    }
}

TEST(PropertyFileConfigurationTest, LoadReplacesContent)
{
    std::istringstream first("a = 1\nb = 2");
    AutoPtr<PropertyFileConfiguration> cfg(new PropertyFileConfiguration(first));
    EXPECT_EQ(cfg->getInt("b"), 2);
    // "a" came from the first load, which the second load discards, so the default "none" is used.
    std::istringstream second("c = ${a:-none}");
    cfg->load(second);
    EXPECT_FALSE(cfg->has("b"));
    EXPECT_EQ(cfg->getString("c"), "none");
}

TEST(PropertyFileConfigurationTest, Files)
{
    const auto dir = std::filesystem::temp_directory_path();
    const std::string path = (dir / ("tovra-props-" + std::to_string(Process::id()) + ".properties")).string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "product.url = https://example.invalid/\r\nlogging.loggers.root.level = none\r\n";
    }
    AutoPtr<PropertyFileConfiguration> cfg(new PropertyFileConfiguration(path));
    EXPECT_EQ(cfg->getString("product.url"), "https://example.invalid/");
    EXPECT_EQ(cfg->getString("logging.loggers.root.level"), "none");
    std::filesystem::remove(path);

    try {
        // The file was just removed, so this load fails and leaves the entries already loaded in
        // place.
        cfg->load(path);
        FAIL() << "loaded a missing file";
    } catch (const OpenFileException& exc) {
        EXPECT_EQ(exc.message(), path);
    }
    EXPECT_EQ(cfg->getString("logging.loggers.root.level"), "none") << "a failed open changes nothing";
    EXPECT_THROW(PropertyFileConfiguration::Ptr(new PropertyFileConfiguration(path)), OpenFileException);
}

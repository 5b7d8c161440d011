/*
 * Checks how INI text becomes dotted keys. A section header prefixes the keys below it, and lines
 * starting with ";" or "#" are skipped. Names and values are trimmed, keys compare without regard
 * to case, and a missing file raises OpenFileException with the path as its message.
 */
#include "Tovra/Exception.h"
#include "Tovra/Util/IniFileConfiguration.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tovra;
using namespace Tovra::Util;

namespace {

// The string stream only lives for this call, so the constructor has to consume all of it before
// returning.
AutoPtr<IniFileConfiguration> load(const std::string& text)
{
    std::istringstream in(text);
    return new IniFileConfiguration(in);
}

} // namespace

TEST(IniFileConfigurationTest, SectionsCommentsAndTrimming)
{
    // Mixes CRLF and LF endings. "channel=file=x" splits at the first "=", "alone" becomes a key
    // with an empty value, and a ";" after a value stays part of the value.
    auto cfg = load("top = 1\r\n"
                    "; a comment = 2\r\n"
                    "# another = 3\r\n"
                    "\r\n"
                    "[ Logging.Loggers.Root ]\r\n"
                    "  level =  debug  \r\n"
                    "channel=file=x\r\n"
                    "alone\r\n"
                    "[tunnel]\n"
                    "host = h ; kept\n");
    EXPECT_EQ(cfg->getInt("top"), 1);
    EXPECT_EQ(cfg->getString("Logging.Loggers.Root.level"), "debug");
    EXPECT_EQ(cfg->getString("Logging.Loggers.Root.channel"), "file=x");
    EXPECT_EQ(cfg->getString("Logging.Loggers.Root.alone"), "");
    EXPECT_EQ(cfg->getString("tunnel.host"), "h ; kept");
    EXPECT_FALSE(cfg->has("a comment"));
    EXPECT_FALSE(cfg->has("# another"));
    // Top-level keys come back sorted, and "Logging" keeps the case of its header even though the
    // next lookup spells it in lower case.
    EXPECT_EQ(cfg->keys(), (AbstractConfiguration::Keys{"Logging", "top", "tunnel"}));
    EXPECT_EQ(cfg->keys("logging.loggers.root"), (AbstractConfiguration::Keys{"alone", "channel", "level"}));
}

TEST(IniFileConfigurationTest, CaseInsensitiveKeys)
{
    auto cfg = load("[Section]\nKey = v\n[SECTION]\nkey = w\n");
    EXPECT_EQ(cfg->getString("section.key"), "w") << "the later definition replaces the earlier one";
    // The second header "[SECTION]" merges into the first section, whose spelling is kept.
    EXPECT_EQ(cfg->keys(), (AbstractConfiguration::Keys{"Section"}));
    cfg->setString("SECTION.other", "x");
    EXPECT_EQ(cfg->getString("section.OTHER"), "x");
    // Removing the section under any spelling drops it together with its keys, which leaves no
    // top-level keys at all.
    cfg->remove("sEcTiOn");
    EXPECT_TRUE(cfg->keys().empty());
}

TEST(IniFileConfigurationTest, MissingFile)
{
    try {
        IniFileConfiguration::Ptr cfg(new IniFileConfiguration(std::string("no-such-dir/no-such.ini")));
        FAIL() << "opened a missing file";
    } catch (const OpenFileException& exc) {
        EXPECT_EQ(exc.message(), "no-such-dir/no-such.ini");
    }
}

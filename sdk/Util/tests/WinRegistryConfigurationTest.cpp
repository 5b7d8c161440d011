/*
 * Tests WinRegistryConfiguration on the registry key that RegistryFixture provides. Values are
 * written directly with RegistryKey so that reads of each registry type are checked apart from the
 * configuration's own writes. Other tests cover how dotted names map to subkeys, that writes
 * become string values, that keys lists values before subkeys, how missing keys and roots read,
 * and that removal and unknown root names are refused. env comes from the fixture and supplies
 * variables for expandable strings.
 */
#include "RegistryFixture.h"

#include "Tovra/Exception.h"
#include "Tovra/Util/RegistryKey.h"
#include "Tovra/Util/WinRegistryConfiguration.h"

#include <gmock/gmock.h>


using namespace Tovra;
using namespace Tovra::Util;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

namespace {

class WinRegistryConfigurationTest : public TovraTest::RegistryFixture {
protected:
    // Each call returns a new configuration on the fixture's key, so a test can check that a
    // second object sees another object's writes.
    WinRegistryConfiguration::Ptr config() { return new WinRegistryConfiguration(keyPath()); }
};

} // namespace

TEST_F(WinRegistryConfigurationTest, ValuesReadByType)
{
    // The "expand" value below refers to this variable, and its read value is expected with the
    // variable already substituted.
    env.set("QUORVAN_TEST_DIR", "C:\\Q");
    {
        RegistryKey key(keyPath(), false);
        key.setString("sz", "text");
        key.setStringExpand("expand", "%QUORVAN_TEST_DIR%\\ssh.exe");
        key.setInt("proxyPort", 8080);
        key.setInt("negative", -5);
        key.setInt64("qword", 5000000000LL);
        key.setBinary("binary", {'1', '\0', '2'});
        key.setMultiString("sshPath", {"C:\\a.exe", "C:\\b.exe"});
    }
    const auto cfg = config();
    // Each row gives a value name, whether has() reports it, and the expected string. A
    // multi-string reads as absent and so returns the default. Binary data comes back byte for
    // byte, embedded NUL included, as a 3-byte string. Negative DWORDs read as signed, and a QWORD
    // above 32 bits keeps its full value.
    const struct {
        const char* key;
        bool present;
        std::string value;
    } cases[] = {
        {"sz", true, "text"},
        {"expand", true, "C:\\Q\\ssh.exe"},
        {"proxyPort", true, "8080"},
        {"negative", true, "-5"},
        {"qword", true, "5000000000"},
        {"binary", true, std::string("1\0" "2", 3)},
        {"sshPath", false, ""},
        {"absent", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfg->has(c.key), c.present) << c.key;
        EXPECT_EQ(cfg->getString(c.key, "default"), c.present ? c.value : "default") << c.key;
    }
    // The DWORD stored as 8080 also reads through the numeric getter, not only as text.
    EXPECT_EQ(cfg->getUInt("proxyPort"), 8080u);
}

TEST_F(WinRegistryConfigurationTest, DottedKeysAreSubkeysAndWritesAreStrings)
{
    auto cfg = config();
    // Every dotted part but the last becomes a subkey, giving Connections\h1_a_b\ssh_exe. The
    // value "port" is stored as the string "2222", not as a DWORD, and getInt parses it back.
    cfg->setInt("Connections.h1_a_b.ssh_exe.port", 2222);
    cfg->setString("username", "alice");
    RegistryKey key(keyPath("Connections\\h1_a_b\\ssh_exe"));
    EXPECT_EQ(key.type("port"), RegistryKey::REGT_STRING);
    EXPECT_EQ(key.getString("port"), "2222");
    EXPECT_EQ(RegistryKey(keyPath()).getString("username"), "alice");
    EXPECT_EQ(cfg->getInt("Connections.h1_a_b.ssh_exe.port"), 2222);
    // Another object sees the write at once: nothing is cached.
    EXPECT_EQ(config()->getString("username"), "alice");
}

TEST_F(WinRegistryConfigurationTest, MissingKeysReadAsAbsent)
{
    const auto cfg = config();
    // A missing chain of subkeys reads as absent rather than throwing. getString returns its
    // default when given one and throws NotFoundException when not. keys() of a missing subkey is
    // empty, and a missing root key is not an error for has().
    EXPECT_FALSE(cfg->has("Connections.nowhere.ssh_exe.port"));
    EXPECT_EQ(cfg->getString("proxyHost", ""), "");
    EXPECT_THROW(cfg->getString("proxyHost"), NotFoundException);
    EXPECT_TRUE(cfg->keys("Connections").empty());
    const WinRegistryConfiguration::Ptr missingRoot(new WinRegistryConfiguration(keyPath("Nothing\\Here")));
    EXPECT_FALSE(missingRoot->has("x"));
}

TEST_F(WinRegistryConfigurationTest, KeysListValuesThenSubkeys)
{
    auto cfg = config();
    cfg->setString("Connections.host.first", "1");
    cfg->setString("Connections.other.x", "1");
    cfg->setString("Connections.direct", "1");
    // Values come first ("direct"), then subkeys ("host", "other").
    EXPECT_THAT(cfg->keys("Connections"), ElementsAre("direct", "host", "other"));
    EXPECT_THAT(cfg->keys(), ElementsAre("Connections"));

    // An empty root path lists the predefined root keys in this fixed order, and a root's own
    // subkeys can be listed below it.
    const WinRegistryConfiguration::Ptr all(new WinRegistryConfiguration(""));
    EXPECT_THAT(all->keys(), ElementsAre("HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
                                         "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_PERFORMANCE_DATA"));
    EXPECT_THAT(all->keys("HKEY_CURRENT_USER"), IsSupersetOf({"Software"}));
}

TEST_F(WinRegistryConfigurationTest, RemovalAndBadRootsAreRefused)
{
    auto cfg = config();
    cfg->setString("v", "1");
    try {
        // Removal is refused with this message, and the value stays in place.
        cfg->remove("v");
        FAIL() << "no exception";
    } catch (const NotImplementedException& e) {
        EXPECT_EQ(e.message(), "Removing a key in a WinRegistryConfiguration");
    }
    EXPECT_TRUE(cfg->has("v"));

    // An unknown root name passes construction but throws InvalidArgumentException on the first
    // read or write.
    const WinRegistryConfiguration::Ptr badRoot(new WinRegistryConfiguration("HKEY_NOWHERE\\Software"));
    EXPECT_THROW(badRoot->has("x"), InvalidArgumentException);
    EXPECT_THROW(badRoot->setString("x", "1"), InvalidArgumentException);
}

/*
 * Tests RegistryKey on a per-test key that the fixture sets up and removes. It covers reading back
 * every value type as written, type checks, path validation, enumeration, deletion of trees and
 * values, and a registry view. On non-Windows builds the store is one ".reg" text file per root.
 * Further tests there check the file format, hand-written files, damaged files refused without
 * change, leftover temporary files, concurrent writers in threads and processes, a lock held
 * elsewhere, and machine roots in a separate system directory. Passing false opens for writing and
 * creates missing keys; the default opens read-only.
 */
#include "RegistryFixture.h"

#include "Tovra/Exception.h"
#include "Tovra/Util/RegistryKey.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Tovra;
using namespace Tovra::Util;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Gives the shared fixture this suite's name for TEST_F.
class RegistryKeyTest : public TovraTest::RegistryFixture {};

// Returns the display text of the expected exception type and records a failure if f throws
// nothing. Exceptions of any other type propagate.
template <class E, class F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.displayText();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

} // namespace

TEST_F(RegistryKeyTest, EveryTypeReadsBackAsWritten)
{
    {
        RegistryKey key(keyPath("Types"), false);
        // Non-ASCII bytes, quotes and a backslash must come back unchanged.
        key.setString("sz", "caf\xC3\xA9 \"quoted\" back\\slash");
        key.setString("empty", "");
        // The variable is set only after writing, so expansion happens when reading: getString
        // returns the raw text and getStringExpand substitutes the variable.
        key.setStringExpand("expand", "%QUORVAN_TEST_VAR%\\bin");
        key.setInt("dword", 8080);
        key.setInt("negative", -2);
        key.setInt64("qword", -1234567890123LL);
        // Includes a zero byte and a high byte, so binary data must not be handled as text.
        key.setBinary("binary", {'\0', '\x01', '\xff', 'a'});
        key.setMultiString("multi", {"one", "two words", ""});
        // The empty name addresses the key's default value.
        key.setString("", "the default value");
        key.setString("line\nbreak", "first\r\nsecond");
    }
    env.set("QUORVAN_TEST_VAR", "C:\\Tools");
    // A fresh object: nothing comes from the writer's state.
    RegistryKey key(keyPath("Types"));
    EXPECT_EQ(key.getString("sz"), "caf\xC3\xA9 \"quoted\" back\\slash");
    EXPECT_EQ(key.getString("empty"), "");
    EXPECT_EQ(key.getString("expand"), "%QUORVAN_TEST_VAR%\\bin");
    EXPECT_EQ(key.getStringExpand("expand"), "C:\\Tools\\bin");
    EXPECT_EQ(key.getInt("dword"), 8080);
    EXPECT_EQ(key.getInt("negative"), -2);
    EXPECT_EQ(key.getInt64("qword"), -1234567890123LL);
    EXPECT_EQ(key.getBinary("binary"), (std::vector<char>{'\0', '\x01', '\xff', 'a'}));
    // An empty string cannot be stored inside the list: it ends it.
    EXPECT_THAT(key.getMultiString("multi"), ElementsAre("one", "two words"));
    EXPECT_EQ(key.getString(""), "the default value");
    EXPECT_EQ(key.getString("line\nbreak"), "first\r\nsecond");

    const struct {
        const char* name;
        RegistryKey::Type type;
    } types[] = {{"sz", RegistryKey::REGT_STRING},        {"expand", RegistryKey::REGT_STRING_EXPAND},
                 {"dword", RegistryKey::REGT_DWORD},       {"qword", RegistryKey::REGT_QWORD},
                 {"binary", RegistryKey::REGT_BINARY},     {"multi", RegistryKey::REGT_MULTI_STRING}};
    // Each value reports the type it was written with.
    for (const auto& t : types) EXPECT_EQ(key.type(t.name), t.type) << t.name;
}

TEST_F(RegistryKeyTest, GettersRefuseOtherTypesAndMissingValues)
{
    {
        RegistryKey key(keyPath(), false);
        key.setInt("number", 1);
        key.setString("text", "1");
    }
    RegistryKey key(keyPath());
    // Getters do not convert between types. A DWORD read as a string, or a string read as an int,
    // counts as not found, and the message carries the full value path.
    EXPECT_EQ(messageOf<NotFoundException>([&] { key.getString("number"); }), "Not found: " + keyPath() + "\\number");
    EXPECT_THROW(key.getInt("text"), NotFoundException);
    // getInt64 refuses a DWORD as well.
    EXPECT_THROW(key.getInt64("number"), NotFoundException);
    EXPECT_THROW(key.getBinary("text"), NotFoundException);
    EXPECT_THROW(key.getMultiString("text"), NotFoundException);
    EXPECT_EQ(messageOf<NotFoundException>([&] { key.getString("absent"); }), "Not found: " + keyPath() + "\\absent");
    EXPECT_EQ(messageOf<NotFoundException>([&] { key.type("absent"); }), "Not found: " + keyPath() + "\\absent");
    EXPECT_TRUE(key.exists("text"));
    EXPECT_FALSE(key.exists("absent"));
}

TEST_F(RegistryKeyTest, MissingKeyIsReportedOnlyWhenOpenedForReading)
{
    // A read-only object for a missing key constructs without error. exists() returns false, and
    // the first value read fails with the key path.
    RegistryKey missing(keyPath("No\\Such"));
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.exists("value"));
    EXPECT_EQ(messageOf<NotFoundException>([&] { missing.getString("value"); }),
              "Not found: Cannot open registry key: " + keyPath("No\\Such"));
    EXPECT_FALSE(RegistryKey(keyPath("No")).exists());

    // Writable opening creates the key with its missing parents.
    RegistryKey created(keyPath("No\\Such"), false);
    // Opening with write access creates "No\\Such" and its parent "No" in one step.
    created.open();
    EXPECT_TRUE(RegistryKey(keyPath("No\\Such")).exists());
    EXPECT_TRUE(RegistryKey(keyPath("No")).exists());
}

TEST_F(RegistryKeyTest, ReadOnlyKeyRefusesWrites)
{
    // The key is first created writable, so the read-only object opens an existing key and fails
    // only at the write, which leaves no value behind.
    RegistryKey(keyPath(), false).open();
    RegistryKey key(keyPath());
    EXPECT_THAT(messageOf<SystemException>([&] { key.setString("v", "x"); }),
                HasSubstr("Failed to set registry value: " + keyPath() + "\\v"));
    EXPECT_FALSE(key.exists("v"));
}

// The root must be spelled out in full and in upper case. A path that is only a root, is empty, or
// starts with a backslash is refused.
TEST_F(RegistryKeyTest, RootAndPathAreChecked)
{
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"HKEY_CURRENT_USER", "Invalid argument: Not a valid registry key: HKEY_CURRENT_USER"},
        {"", "Invalid argument: Not a valid registry key"},
        {"hkey_current_user\\Software", "Invalid argument: Not a valid root key: hkey_current_user"},
        {"HKCU\\Software", "Invalid argument: Not a valid root key: HKCU"},
        {"HKEY_CURRENT_USERS\\Software", "Invalid argument: Not a valid root key: HKEY_CURRENT_USERS"},
        {"\\Software", "Invalid argument: Not a valid root key"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf<InvalidArgumentException>([&] { RegistryKey key(c.path); }), c.message) << c.path;
    // The two-argument form takes the root and the subpath separately and checks the root the same
    // way.
    EXPECT_THROW(RegistryKey("HKEY_NOTHING", "Software"), InvalidArgumentException);
    for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                             "HKEY_USERS", "HKEY_PERFORMANCE_DATA"})
        EXPECT_NO_THROW(RegistryKey(std::string(root) + "\\Software")) << root;
    // key() joins the root, the path and the value name with backslashes.
    EXPECT_EQ(RegistryKey("HKEY_USERS", "a\\b").key("v"), "HKEY_USERS\\a\\b\\v");
}

#ifndef _WIN32
// The file-backed store keeps the system's limit. (Wine's registry, where the Windows suite runs,
// does not enforce it, so this is checked on Linux only.)
TEST_F(RegistryKeyTest, AKeyNameLongerThan255CharactersCannotBeCreated)
{
    // 255 characters is the longest key name accepted. A 256-character name fails even as a parent
    // and leaves nothing behind.
    EXPECT_NO_THROW(RegistryKey(keyPath(std::string(255, 'k')), false).setString("v", "1"));
    EXPECT_THROW(RegistryKey(keyPath(std::string(256, 'k') + "\\sub"), false).setString("v", "1"), SystemException);
    EXPECT_FALSE(RegistryKey(keyPath(std::string(256, 'k'))).exists());
}
#endif

TEST_F(RegistryKeyTest, EnumerationAndDeletionOfATree)
{
    {
        // Writing into a deep path creates every key on the way.
        RegistryKey(keyPath("Tree\\b\\deep\\deeper"), false).setString("leaf", "1");
        RegistryKey(keyPath("Tree\\a"), false).setInt("x", 1);
        RegistryKey tree(keyPath("Tree"), false);
        tree.setString("first", "1");
        tree.setString("second", "2");
        // Names of 256 characters and more are not reported; 255 still are.
        tree.setString(std::string(255, 'n'), "long");
        tree.setString(std::string(256, 'n'), "too long");
    }
    RegistryKey tree(keyPath("Tree"));
    // subKeys lists direct children only, so "deep" below "b" does not appear.
    EXPECT_THAT(tree.subKeys(), UnorderedElementsAre("a", "b"));
    EXPECT_THAT(tree.values(), UnorderedElementsAre("first", "second", std::string(255, 'n')));
    // The 256-character value is omitted from enumeration but stays readable by name.
    EXPECT_EQ(tree.getString(std::string(256, 'n')), "too long");

    // deleteKey removes the whole subtree and leaves the test key above it.
    tree.deleteKey();
    EXPECT_FALSE(RegistryKey(keyPath("Tree")).exists());
    EXPECT_FALSE(RegistryKey(keyPath("Tree\\b\\deep")).exists());
    EXPECT_TRUE(RegistryKey(keyPath()).exists());
    // Deleting a key that is gone raises NotFoundException, with a message that begins with the
    // key path.
    EXPECT_EQ(messageOf<NotFoundException>([&] { RegistryKey(keyPath("Tree"), false).deleteKey(); }).rfind(
                  "Not found: " + keyPath("Tree"), 0),
              0u);
}

TEST_F(RegistryKeyTest, DeletionInAViewOfTheRegistry)
{
    // KEY_WOW64_64KEY: the deletion goes through RegDeleteKeyExW in that view.
    constexpr unsigned long view64 = 0x0100;
    // The write, the check and the deletion all use the same view.
    RegistryKey(keyPath("View\\child"), false, view64).setString("v", "1");
    EXPECT_TRUE(RegistryKey(keyPath("View\\child"), true, view64).exists("v"));
    RegistryKey(keyPath("View"), false, view64).deleteKey();
    EXPECT_FALSE(RegistryKey(keyPath("View"), true, view64).exists());
}

TEST_F(RegistryKeyTest, DeleteValue)
{
    RegistryKey key(keyPath(), false);
    key.setString("gone", "x");
    key.setString("kept", "y");
    key.deleteValue("gone");
    EXPECT_FALSE(key.exists("gone"));
    EXPECT_TRUE(key.exists("kept"));
    // Deleting a value that is no longer there raises NotFoundException.
    EXPECT_THROW(key.deleteValue("gone"), NotFoundException);
}

#ifndef _WIN32

namespace {

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the parent directories first, since the store's directory may not exist yet.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST_F(RegistryKeyTest, FileUsesTheRegFormat)
{
    {
        RegistryKey key(keyPath("Fmt"), false);
        key.setString("sz", "a\"b\\c");
        key.setInt("port", 8080);
        key.setInt64("q", 1);
        key.setBinary("bin", {'\x01', '\xab'});
        key.setStringExpand("exp", "%A%");
        key.setMultiString("multi", {"x", "y"});
        key.setString("", "default");
        key.setBinary("long", std::vector<char>(40, '\x11'));
        key.setString("two\nlines", "");
    }
    const std::string text = fileText(userFile());
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u) << text;
    // A DWORD is written as 8 hex digits. A QWORD is written as 8 bytes under hex(b), low byte
    // first. Expandable and multi strings are written as two-byte units under hex(2) and hex(7)
    // with closing zeros. The default value is written as "@". The 40 bytes of "long" wrap after
    // 22 with a trailing backslash, and the other 18 follow on an indented line.
    const std::string section = "[" + keyPath("Fmt") + "]\n"
                                "\"sz\"=\"a\\\"b\\\\c\"\n"
                                "\"port\"=dword:00001f90\n"
                                "\"q\"=hex(b):01,00,00,00,00,00,00,00\n"
                                "\"bin\"=hex:01,ab\n"
                                "\"exp\"=hex(2):25,00,41,00,25,00,00,00\n"
                                "\"multi\"=hex(7):78,00,00,00,79,00,00,00,00,00\n"
                                "@=\"default\"\n"
                                "\"long\"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\n"
                                "  11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11\n";
    EXPECT_THAT(text, HasSubstr(section));
    // A newline inside a value name is written as the two-character escape \n within the quotes.
    EXPECT_THAT(text, HasSubstr("\"two\\nlines\"=\"\"\n"));
    // The parents are sections of their own, as the registry editor exports them.
    EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Software]\n"));
}

TEST_F(RegistryKeyTest, HandWrittenFileIsRead)
{
    // Uses CRLF line ends, a comment line, spaces around "=", and a hex value wrapped onto a
    // second line, all of which the reader must accept.
    writeFile(userFile(), "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                          "\r\n"
                          "; a comment\r\n"
                          "[" + keyPath("Hand") + "]\r\n"
                          "@=\"dflt\"\r\n"
                          "\"Name\" = \"v\"\r\n"
                          "\"d\"=dword:ffffffff\r\n"
                          "\"wrapped\"=hex:01,02,\\\r\n"
                          "  03,04\r\n"
                          "\"exp\"=hex(2):25,00,00,00\r\n");
    RegistryKey key(keyPath("Hand"));
    EXPECT_EQ(key.getString(""), "dflt");
    // Names compare without regard to case, as in the registry.
    EXPECT_EQ(key.getString("name"), "v");
    // dword:ffffffff comes back through getInt as -1, the signed 32-bit reading.
    EXPECT_EQ(key.getInt("d"), -1);
    EXPECT_EQ(key.getBinary("wrapped"), (std::vector<char>{1, 2, 3, 4}));
    // An expandable string can also be read with plain getString.
    EXPECT_EQ(key.getString("exp"), "%");
    EXPECT_TRUE(RegistryKey(keyPath("HAND")).exists());
    // The parents of a section exist without sections of their own.
    EXPECT_TRUE(RegistryKey("HKEY_CURRENT_USER\\Software").exists());
}

TEST_F(RegistryKeyTest, DamagedFileIsReportedWithPathAndLineAndLeftAlone)
{
    // Pairs each broken text with the line the error must name. The cases are a wrong header, a
    // value outside any section, an unterminated string, an oversized dword, a one-digit hex byte,
    // a bad continuation, trailing text, a missing "=", deletion markers, a foreign root in the
    // user file, and malformed section paths.
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n";
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"Windows Registry Editor Version 4.00\n", 1},
        {"\n\nREGEDIT4\n", 3},
        {head + "\"v\"=\"unterminated\n", 4},
        {head + "\"v\"=dword:123456789\n", 4},
        {head + "\"v\"=hex:1,02\n", 4},
        {head + "\"v\"=hex:01,\\\n  zz\n", 4},
        {head + "\"v\"=\"x\" trailing\n", 4},
        {head + "\"v\"\n", 4},
        {head + "\"v\"=-\n", 4},
        {head + "[-HKEY_CURRENT_USER\\Software]\n", 4},
        {head + "[HKEY_LOCAL_MACHINE\\Software]\n", 4},
        {head + "[HKEY_CURRENT_USER\\Software\n", 4},
        {head + "[HKEY_CURRENT_USER\\\\Software]\n", 4},
        {head + "[HKEY_CURRENT_USER\\Software\\]\n", 4},
        {head + "junk\n", 4},
        {"Windows Registry Editor Version 5.00\n\"v\"=\"outside\"\n", 2},
    };
    for (const auto& c : cases) {
        writeFile(userFile(), c.text);
        const std::string expected =
            userFile().string() + ", line " + std::to_string(c.line) + ": ";
        // A read reports the file path and the line of the damage.
        EXPECT_THAT(messageOf<DataFormatException>([&] { RegistryKey("HKEY_CURRENT_USER\\Software").exists(); }),
                    HasSubstr("Damaged registry file: " + expected))
            << c.text;
        // A write refuses too, and the file keeps every byte.
        EXPECT_THROW(RegistryKey(keyPath(), false).setString("v", "x"), DataFormatException) << c.text;
        // The refused write must leave the file unchanged byte for byte.
        EXPECT_EQ(fileText(userFile()), c.text);
    }
    std::filesystem::remove(userFile());
}

TEST_F(RegistryKeyTest, LeftoverTemporaryFileDoesNotHurt)
{
    RegistryKey(keyPath(), false).setString("before", "1");
    const std::string good = fileText(userFile());
    // What a writer that died between writing and renaming leaves behind.
    const auto leftover = userFile().string() + ".tmp.Ab12Cd";
    // Half of a valid file stands in for an interrupted write. Reads ignore it, and the next
    // successful write removes it.
    writeFile(leftover, good.substr(0, good.size() / 2));
    EXPECT_EQ(RegistryKey(keyPath()).getString("before"), "1");
    RegistryKey(keyPath(), false).setString("after", "2");
    EXPECT_EQ(RegistryKey(keyPath()).getString("before"), "1");
    EXPECT_EQ(RegistryKey(keyPath()).getString("after"), "2");
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(RegistryKeyTest, ConcurrentWritersLoseNothing)
{
    constexpr int perWriter = 50;
    std::atomic<int> failures{0};
    // Each write opens its own RegistryKey, so the threads contend for the store as separate
    // writers would. A lost update would show as fewer than 100 values.
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < perWriter; ++i) {
            try {
                // Separate objects, separate lock descriptors: as two processes would do it.
                RegistryKey key(keyPath("Race"), false);
                key.setInt(prefix + std::to_string(i), i);
            } catch (...) {
                ++failures;
            }
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    RegistryKey key(keyPath("Race"));
    // 2 * 50 = 100 distinct names, each written once.
    EXPECT_EQ(key.values().size(), std::size_t(2 * perWriter));
    for (int i = 0; i < perWriter; ++i) {
        EXPECT_EQ(key.getInt("a" + std::to_string(i)), i);
        EXPECT_EQ(key.getInt("b" + std::to_string(i)), i);
    }
}

TEST_F(RegistryKeyTest, ConcurrentProcessesLoseNothing)
{
    constexpr int perWriter = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child writes 40 values under its own prefix and reports any failure through its
        // exit status. The parent then expects all 80 values.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // A writer stuck on the lock ends by the alarm instead of hanging the test.
            ::alarm(60);
            int failures = 0;
            for (int i = 0; i < perWriter; ++i) {
                try {
                    RegistryKey(keyPath("Processes"), false).setInt("p" + std::to_string(c) + "-" + std::to_string(i), i);
                } catch (...) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A nonzero status means the child caught a failed write or was ended by the alarm.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    RegistryKey key(keyPath("Processes"));
    EXPECT_EQ(key.values().size(), std::size_t(2 * perWriter));
    for (int i = 0; i < perWriter; ++i) {
        EXPECT_EQ(key.getInt("p0-" + std::to_string(i)), i);
        EXPECT_EQ(key.getInt("p1-" + std::to_string(i)), i);
    }
}

TEST_F(RegistryKeyTest, StuckLockHolderEndsTheWaitWithAnError)
{
    RegistryKey(keyPath(), false).setString("v", "1");
    // Another program that took the lock and never lets go.
    const int holder = ::open((userFile().string() + ".lock").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // An exclusive flock on the store's ".lock" file, held by a separate descriptor, makes the
    // store see the lock as taken by another program.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Timing the refused write shows that waiting for the lock ends with an error within 30
    // seconds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(messageOf<SystemException>([&] { RegistryKey(keyPath(), false).setString("v", "2"); }),
                HasSubstr("Registry file is locked by another program"));
    // Readers wait the same way: both go through one lock function.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ::close(holder);
    // After the lock is released the value is still "1", so the refused write changed nothing.
    EXPECT_EQ(RegistryKey(keyPath()).getString("v"), "1");
}

TEST_F(RegistryKeyTest, MachineRootsLiveInTheSystemDirectory)
{
    // A write under HKEY_LOCAL_MACHINE lands in the system directory the fixture set, and the same
    // path under HKEY_CURRENT_USER stays absent.
    RegistryKey("HKEY_LOCAL_MACHINE\\Software\\QuorvanTest", false).setString("v", "m");
    EXPECT_TRUE(std::filesystem::exists(dir() / "system" / "HKEY_LOCAL_MACHINE.reg"));
    EXPECT_FALSE(RegistryKey("HKEY_CURRENT_USER\\Software\\QuorvanTest").exists());
    EXPECT_EQ(RegistryKey("HKEY_LOCAL_MACHINE\\Software\\QuorvanTest").getString("v"), "m");
}

#endif

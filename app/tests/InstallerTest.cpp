// The Installer against the real facilities of each platform, inside a temporary directory of
// the test: on Windows (under Wine) "ProgramFiles" points there and the registry is the real
// one; on Linux HOME and the XDG directories point there and xdg-mime is the real one.
#include "Installer.h"
#include "Settings.h"
#include "version.h"

#include "Tovra/Exception.h"
#include "Tovra/Process.h"
#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace fs = std::filesystem;
using Tovra::Util::RegistryKey;

namespace {

const char* const guid = "{6B1F3A52-93C4-4E0D-A7B8-2D5C9E4F1A07}";
const char* const url = "https://quorvan.example/helper";

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool keyExists(const std::string& key)
{
    try {
        RegistryKey k(key);
        return k.exists();
    } catch (const Tovra::Exception&) {
        return false;
    }
}

void writeSetting(const std::string& name, const std::string& value)
{
    RegistryKey settings(Quorvex::settingsKey, false);
    settings.setString(name, value);
}

// Sets an environment variable for the test's lifetime and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value) : _name(name)
    {
        const char* old = std::getenv(name.c_str());
        _had = old != nullptr;
        if (old) _old = old;
        set(value.c_str());
    }
    ~ScopedEnvironment() { set(_had ? _old.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const char* value)
    {
#ifdef _WIN32
        // Both the C runtime's copy and the process environment, which the Installer reads.
        _putenv_s(_name.c_str(), value ? value : "");
        ::SetEnvironmentVariableA(_name.c_str(), value);
#else
        if (value) ::setenv(_name.c_str(), value, 1);
        else ::unsetenv(_name.c_str());
#endif
    }

    std::string _name;
    std::string _old;
    bool _had = false;
};

class InstallerTest : public ::testing::Test {
protected:
    InstallerTest()
        : _dir(fs::temp_directory_path() / ("quorvan-installer-" + std::to_string(Tovra::Process::id()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::create_directories(_dir);
    }
    // Runs while the derived fixtures still point the environment at the test's directory, so
    // only the test's own settings go.
    void TearDown() override
    {
        if (keyExists(Quorvex::settingsKey)) {
            RegistryKey settings(Quorvex::settingsKey, false);
            settings.deleteKey();
        }
    }
    ~InstallerTest() override
    {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

    fs::path _dir;
};

} // namespace

#ifdef _WIN32

namespace {

std::string utf8(const fs::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

const std::string schemeKey = "HKEY_CLASSES_ROOT\\quorvan+wss";
const std::string uninstallKey =
    std::string("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + guid;

struct Value {
    std::string key;
    std::string name;
    RegistryKey::Type type;
    std::string data; // a string, or the decimal number of a DWORD
};

class WindowsInstallerTest : public InstallerTest {
protected:
    WindowsInstallerTest() : _programFiles("ProgramFiles", utf8(_dir)) {}
    void TearDown() override
    {
        try {
            Installer(guid, url).uninstall();
        } catch (const Tovra::Exception&) {
        }
        InstallerTest::TearDown();
    }

    ScopedEnvironment _programFiles;
};

} // namespace

TEST_F(WindowsInstallerTest, RecordComesFromTheVersionResourceAndProgramFiles)
{
    const Installer installer(guid, url);
    EXPECT_EQ(installer.scheme, "quorvan+wss");
    EXPECT_EQ(installer.productGuid, guid);
    EXPECT_EQ(installer.productUrl, url);
    EXPECT_EQ(fs::path(installer.exePath).filename(), "QuorvanCoreTests.exe");
    EXPECT_EQ(installer.productName, "Quorvan Helper");
    EXPECT_EQ(installer.productVersion, QV_PRODUCT_VERSION);
    EXPECT_EQ(installer.originalFilename, "Quorvex.exe");
    EXPECT_EQ(installer.fileDescription, "Quorvan Helper");
    EXPECT_EQ(installer.companyName, QV_COMPANY_NAME);
    EXPECT_EQ(installer.legalCopyright, QV_LEGAL_COPYRIGHT);
    EXPECT_EQ(installer.installPath, utf8(_dir) + "\\Quorvan Helper\\Quorvex.exe");
}

TEST_F(WindowsInstallerTest, InstallWritesTheTableTwiceAndUninstallRemovesEverything)
{
    Installer installer(guid, url);
    const std::string path = installer.installPath;
    const std::vector<Value> table = {
        {schemeKey, "", RegistryKey::REGT_STRING, "URL:Quorvan Helper"},
        {schemeKey, "URL Protocol", RegistryKey::REGT_STRING, ""},
        {schemeKey + "\\DefaultIcon", "", RegistryKey::REGT_STRING, "\"" + path + "\",1"},
        {schemeKey + "\\shell", "", RegistryKey::REGT_STRING, ""},
        {schemeKey + "\\shell\\open", "", RegistryKey::REGT_STRING, ""},
        {schemeKey + "\\shell\\open\\command", "", RegistryKey::REGT_STRING, "\"" + path + "\" \"%1\""},
        {uninstallKey, "Contact", RegistryKey::REGT_STRING, QV_COMPANY_NAME},
        {uninstallKey, "DisplayIcon", RegistryKey::REGT_STRING, "\"" + path + "\""},
        {uninstallKey, "DisplayName", RegistryKey::REGT_STRING, "Quorvan Helper"},
        {uninstallKey, "DisplayVersion", RegistryKey::REGT_STRING, QV_PRODUCT_VERSION},
        {uninstallKey, "HelpLink", RegistryKey::REGT_STRING, url},
        {uninstallKey, "InstallLocation", RegistryKey::REGT_STRING, utf8(_dir) + "\\Quorvan Helper\\"},
        {uninstallKey, "NoModify", RegistryKey::REGT_DWORD, "1"},
        {uninstallKey, "NoRepair", RegistryKey::REGT_DWORD, "1"},
        {uninstallKey, "Publisher", RegistryKey::REGT_STRING, QV_COMPANY_NAME},
        {uninstallKey, "UninstallString", RegistryKey::REGT_STRING, "\"" + path + "\" /uninstall"},
        {uninstallKey, "URLInfoAbout", RegistryKey::REGT_STRING, url},
    };
    writeSetting("sshPath", "C:\\ssh.exe");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("install number " + std::to_string(round));
        ASSERT_NO_THROW(installer.install());
        EXPECT_EQ(readFile(fs::u8path(path)), readFile(fs::u8path(installer.exePath)));
        for (const auto& v : table) {
            RegistryKey key(v.key);
            ASSERT_TRUE(key.exists(v.name)) << v.key << " " << v.name;
            EXPECT_EQ(key.type(v.name), v.type) << v.key << " " << v.name;
            const std::string data =
                v.type == RegistryKey::REGT_DWORD ? std::to_string(key.getInt(v.name)) : key.getString(v.name);
            EXPECT_EQ(data, v.data) << v.key << " " << v.name;
        }
        RegistryKey uninstall(uninstallKey);
        EXPECT_EQ(uninstall.values().size(), 11u) << "no value beyond the table";
    }
    wchar_t folder[MAX_PATH] = {};
    const bool haveStartMenu = SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, folder));
    const fs::path shortcut = fs::path(folder) / "Quorvan Helper.lnk";
    if (haveStartMenu) EXPECT_TRUE(fs::exists(shortcut)) << "the shortcut where the Start menu has one";

    installer.uninstall();
    EXPECT_FALSE(fs::exists(fs::u8path(path).parent_path()));
    EXPECT_TRUE(fs::exists(_dir)) << "the program-files folder itself stays";
    EXPECT_FALSE(keyExists(schemeKey));
    EXPECT_FALSE(keyExists(uninstallKey));
    EXPECT_FALSE(keyExists(Quorvex::settingsKey)) << "uninstall removes the user's settings";
    if (haveStartMenu) EXPECT_FALSE(fs::exists(shortcut));
}

TEST_F(WindowsInstallerTest, UninstallWithNothingInstalledIsQuiet)
{
    Installer installer(guid, url);
    EXPECT_NO_THROW(installer.uninstall());
    EXPECT_FALSE(keyExists(schemeKey));
    EXPECT_EQ(installer.makeUninstallerCopy(), "") << "nothing to copy";
}

TEST_F(WindowsInstallerTest, UninstallerCopyLandsInTheTemporaryDirectory)
{
    Installer installer(guid, url);
    installer.install();
    const std::string copy = installer.makeUninstallerCopy();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(fs::u8path(copy).filename(), "QuorvexUninstaller.exe");
    EXPECT_EQ(readFile(fs::u8path(copy)), readFile(fs::u8path(installer.installPath)));
    fs::remove(fs::u8path(copy));
}

TEST_F(WindowsInstallerTest, UninstallRefusesADirectoryThatIsNotItsOwn)
{
    // Another program's file beside the would-be installation.
    std::ofstream(_dir / "other.txt") << "not ours";
    struct Case {
        const char* what;
        std::string productName, originalFilename, installPath;
    };
    const Case cases[] = {
        {"no product name", "", "Quorvex.exe", utf8(_dir) + "\\\\Quorvex.exe"},
        {"no file name", "Quorvan Helper", "", utf8(_dir) + "\\Quorvan Helper\\"},
        {"elsewhere", "Quorvan Helper", "Quorvex.exe", utf8(_dir) + "\\Other\\Quorvex.exe"},
        {"a name that climbs out", "..", "Quorvex.exe", utf8(_dir) + "\\..\\Quorvex.exe"},
    };
    for (const auto& c : cases) {
        Installer installer(guid, url);
        installer.productName = c.productName;
        installer.originalFilename = c.originalFilename;
        installer.installPath = c.installPath;
        EXPECT_THROW(installer.uninstall(), Tovra::SystemException) << c.what;
        EXPECT_EQ(readFile(_dir / "other.txt"), "not ours") << c.what;
    }
}

TEST_F(WindowsInstallerTest, FailedInstallTakesBackOnlyWhatItCreated)
{
    writeSetting("sshPath", "C:\\ssh.exe");
    Installer installer(guid, url);
    installer.exePath = utf8(_dir / "missing.exe"); // the copy fails after making the directory
    EXPECT_THROW(installer.install(), Tovra::FileException);
    EXPECT_FALSE(fs::exists(fs::u8path(installer.installPath).parent_path()));
    EXPECT_FALSE(keyExists(schemeKey));
    ASSERT_TRUE(keyExists(Quorvex::settingsKey)) << "the user's settings survive a failed install";
    RegistryKey settings(Quorvex::settingsKey);
    EXPECT_EQ(settings.getString("sshPath"), "C:\\ssh.exe");
}

#else

namespace {

class LinuxInstallerTest : public InstallerTest {
protected:
    LinuxInstallerTest()
        : _home("HOME", (_dir / "home").string()), _data("XDG_DATA_HOME", (_dir / "data").string()),
          _config("XDG_CONFIG_HOME", (_dir / "config").string())
    {
    }

    // What xdg-mime names as the scheme's handler.
    static std::string queryHandler()
    {
        Tovra::Process::Options options;
        options.standardInput = Tovra::Process::Stream::Null;
        options.standardOutput = Tovra::Process::Stream::Pipe;
        options.standardError = Tovra::Process::Stream::Null;
        const auto child =
            Tovra::Process::launch("xdg-mime", {"query", "default", "x-scheme-handler/quorvan+wss"}, options);
        std::string output;
        char buffer[256];
        for (long n; (n = Tovra::Process::readPipe(options.outputPipe, buffer, sizeof buffer)) > 0;)
            output.append(buffer, std::size_t(n));
        Tovra::Process::closePipe(options.outputPipe);
        int code = -1;
        EXPECT_TRUE(child.tryWait(30000, code));
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }

    ScopedEnvironment _home, _data, _config;
};

} // namespace

TEST_F(LinuxInstallerTest, InstallRegistersTheHandlerAndUninstallLeavesNothing)
{
    Installer installer(guid, url);
    EXPECT_EQ(installer.productName, "Quorvan Helper");
    EXPECT_EQ(installer.originalFilename, "Quorvex.exe");
    EXPECT_EQ(installer.productVersion, QV_PRODUCT_VERSION);
    EXPECT_EQ(installer.exePath, fs::read_symlink("/proc/self/exe").string());
    const fs::path program = _dir / "home/.local/bin/quorvex";
    ASSERT_EQ(installer.installPath, program.string());
    const fs::path desktop = _dir / "data/applications/quorvex.desktop";
    const fs::path icon = _dir / "data/icons/hicolor/scalable/apps/quorvex.svg";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("install number " + std::to_string(round));
        ASSERT_NO_THROW(installer.install());
        EXPECT_EQ(fs::file_size(program), fs::file_size(installer.exePath));
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(readFile(desktop), "[Desktop Entry]\n"
                                     "Name=Quorvan Helper\n"
                                     "Exec=\"" + program.string() + "\" %u\n"
                                     "Terminal=false\n"
                                     "Type=Application\n"
                                     "MimeType=x-scheme-handler/quorvan+wss;\n"
                                     "Icon=quorvex\n"
                                     "NoDisplay=false\n");
        EXPECT_NE(readFile(icon).find("<svg"), std::string::npos);
        EXPECT_EQ(queryHandler(), "quorvex.desktop");
    }

    writeSetting("sshPath", "/usr/bin/ssh");
    installer.uninstall();
    for (const auto& gone : {program, desktop, icon}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_EQ(queryHandler(), "");
    EXPECT_FALSE(fs::exists(_dir / "config/mimeapps.list")) << readFile(_dir / "config/mimeapps.list");
    EXPECT_FALSE(keyExists(Quorvex::settingsKey));
}

TEST_F(LinuxInstallerTest, UninstallKeepsOtherHandlersOfTheUser)
{
    fs::create_directories(_dir / "config");
    std::ofstream(_dir / "config/mimeapps.list") << "[Default Applications]\ntext/html=browser.desktop\n";
    Installer installer(guid, url);
    installer.install();
    installer.uninstall();
    EXPECT_EQ(readFile(_dir / "config/mimeapps.list"), "[Default Applications]\ntext/html=browser.desktop\n");
}

TEST_F(LinuxInstallerTest, UninstallWithNothingInstalledIsQuiet)
{
    Installer installer(guid, url);
    EXPECT_NO_THROW(installer.uninstall());
    EXPECT_EQ(installer.makeUninstallerCopy(), "");
}

TEST_F(LinuxInstallerTest, UninstallerCopyIsTheInstalledProgram)
{
    Installer installer(guid, url);
    installer.install();
    const fs::path copy = installer.makeUninstallerCopy();
    EXPECT_EQ(copy.filename(), "quorvexUninstaller");
    EXPECT_EQ(fs::file_size(copy), fs::file_size(installer.installPath));
    fs::remove(copy);
    installer.uninstall();
}

TEST_F(LinuxInstallerTest, FailedInstallTakesBackOnlyWhatItCreated)
{
    writeSetting("sshPath", "/usr/bin/ssh");
    // A file where the icon's directories must go makes the install fail after the program
    // and the desktop entry are in place.
    fs::create_directories(_dir / "data");
    std::ofstream(_dir / "data/icons") << "in the way";
    Installer installer(guid, url);
    EXPECT_THROW(installer.install(), Tovra::Exception);
    EXPECT_FALSE(fs::exists(_dir / "home/.local"));
    EXPECT_FALSE(fs::exists(_dir / "data/applications"));
    EXPECT_EQ(readFile(_dir / "data/icons"), "in the way");
    ASSERT_TRUE(keyExists(Quorvex::settingsKey)) << "the user's settings survive a failed install";
    RegistryKey settings(Quorvex::settingsKey);
    EXPECT_EQ(settings.getString("sshPath"), "/usr/bin/ssh");
}

#endif

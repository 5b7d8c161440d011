// The Installer against the real facilities of each platform, inside a temporary directory of
// the test: on Windows (under Wine) "ProgramFiles" points there and the registry is the real
// one; on Linux HOME and the XDG directories point there and xdg-mime is the real one.
#include "Installer.h"
#include "ScopedEnvironment.h"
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
#include "../src/win32/ShellResult.h"

#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <sddl.h>
#include <shlobj.h>
#else
#include <chrono>
#include <cstdlib>
#include <thread>
#endif

namespace fs = std::filesystem;
using Tovra::Util::RegistryKey;
using TovraTest::ScopedEnvironment;

namespace {

// The uninstall entry's key name; the tests only compare it.
const char* const guid = "{6B1F3A52-93C4-4E0D-A7B8-2D5C9E4F1A07}";
const char* const url = "https://quorvan.example/helper";

// Read in binary mode so that copied executables compare byte for byte; a missing file reads as an
// empty string.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opening a key may throw where it cannot be read; such a key counts as absent here.
bool keyExists(const std::string& key)
{
    try {
        RegistryKey k(key);
        return k.exists();
    } catch (const Tovra::Exception&) {
        return false;
    }
}

// Puts one string into the user's settings, so that tests can check uninstall removes them and a
// failed install keeps them.
void writeSetting(const std::string& name, const std::string& value)
{
    RegistryKey settings(Quorvex::settingsKey, false);
    settings.setString(name, value);
}

// The directory is named by process id and test name, so neither parallel runs nor separate tests
// share one.
class InstallerTest : public ::testing::Test {
protected:
    InstallerTest()
        : _dir(fs::temp_directory_path() / ("quorvan-installer-" + std::to_string(Tovra::Process::id()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // Made in the constructor so derived fixtures can point environment variables into it
        // before any test step.
        fs::create_directories(_dir);
    }
    // Runs while the derived fixtures still point the environment at the test's directory, so
    // only the test's own settings go.
    void TearDown() override
    {
        // Checked first, so a test that stored no settings has nothing to delete.
        if (keyExists(Quorvex::settingsKey)) {
            RegistryKey settings(Quorvex::settingsKey, false);
            settings.deleteKey();
        }
    }
    ~InstallerTest() override
    {
        std::error_code ec;
        // The error_code overload keeps a removal failure from throwing out of a destructor.
        fs::remove_all(_dir, ec);
    }

    fs::path _dir;
};

} // namespace

#ifdef _WIN32

namespace {

std::string utf8(const fs::path& path)
{
    // u8string may yield char8_t; copying the bytes gives a UTF-8 std::string either way.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

const std::string schemeKey = "HKEY_CLASSES_ROOT\\quorvan+wss";
const std::string uninstallKey =
    std::string("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + guid;

// Where the shortcut goes; empty when the system has no common Start menu.
fs::path startMenuShortcut()
{
    wchar_t folder[MAX_PATH] = {};
    // A failed call and an empty folder both give an empty path, which callers read as "no common
    // Start menu".
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, folder)) || !folder[0]) return {};
    return fs::path(folder) / "Quorvan Helper.lnk";
}

// One expected registry value, compared as text.
struct Value {
    std::string key;
    std::string name;
    RegistryKey::Type type;
    std::string data; // a string, or the decimal number of a DWORD
};

// The system's program-files folder (the prefix's own under Wine), which the tests install into.
fs::path programFiles()
{
    PWSTR folder = nullptr;
    // The returned string is allocated by the shell and freed below whether or not the call
    // succeeded.
    const bool found = SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder));
    const fs::path path = found ? fs::path(folder) : fs::path();
    ::CoTaskMemFree(folder);
    return path;
}

class WindowsInstallerTest : public InstallerTest {
protected:
    // Removes whatever a test installed before the base removes the settings. Exceptions are
    // swallowed because many tests install nothing.
    void TearDown() override
    {
        try {
            Installer(guid, url).uninstall();
        } catch (const Tovra::Exception&) {
        }
        InstallerTest::TearDown();
    }
};

} // namespace

// Product fields come from the version resource of the running test binary. The install path uses
// originalFilename inside a folder named after the product, not the test binary's own name.
TEST_F(WindowsInstallerTest, RecordComesFromTheVersionResourceAndProgramFiles)
{
    const Installer installer(guid, url);
    EXPECT_EQ(installer.scheme, "quorvan+wss");
    EXPECT_EQ(installer.productGuid, guid);
    EXPECT_EQ(installer.productUrl, url);
    EXPECT_EQ(fs::path(installer.exePath).filename(), "QuorvanCoreTests.exe");
    EXPECT_EQ(installer.product.name, "Quorvan Helper");
    EXPECT_EQ(installer.product.version, QV_PRODUCT_VERSION);
    EXPECT_EQ(installer.product.originalFilename, "Quorvex.exe");
    EXPECT_EQ(installer.product.fileDescription, "Quorvan Helper");
    EXPECT_EQ(installer.product.companyName, QV_COMPANY_NAME);
    EXPECT_EQ(installer.product.legalCopyright, QV_LEGAL_COPYRIGHT);
    EXPECT_EQ(installer.installPath, utf8(programFiles()) + "\\Quorvan Helper\\Quorvex.exe");
}

TEST_F(WindowsInstallerTest, ProgramFilesComesFromTheSystemNotTheEnvironment)
{
    // A program-files variable pointed at the test directory must not move the install path.
    ScopedEnvironment planted("ProgramFiles", utf8(_dir));
    EXPECT_EQ(Installer(guid, url).installPath, utf8(programFiles()) + "\\Quorvan Helper\\Quorvex.exe");
}

// Installs twice over the same place, so a reinstall must succeed and leave exactly the same
// table.
TEST_F(WindowsInstallerTest, InstallWritesTheTableTwiceAndUninstallRemovesEverything)
{
    Installer installer(guid, url);
    const std::string path = installer.installPath;
    // DWORD rows hold the decimal text of the number, matching the conversion in the loop below.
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
        {uninstallKey, "InstallLocation", RegistryKey::REGT_STRING, utf8(programFiles()) + "\\Quorvan Helper\\"},
        {uninstallKey, "NoModify", RegistryKey::REGT_DWORD, "1"},
        {uninstallKey, "NoRepair", RegistryKey::REGT_DWORD, "1"},
        {uninstallKey, "Publisher", RegistryKey::REGT_STRING, QV_COMPANY_NAME},
        {uninstallKey, "UninstallString", RegistryKey::REGT_STRING, "\"" + path + "\" /uninstall"},
        {uninstallKey, "URLInfoAbout", RegistryKey::REGT_STRING, url},
    };
    // Stored before installing so the final uninstall is seen to remove the user's settings too.
    writeSetting("sshPath", "C:\\ssh.exe");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("install number " + std::to_string(round));
        ASSERT_NO_THROW(installer.install());
        // The installed file must be a byte-exact copy of the running executable.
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
        // 11 is the number of uninstallKey rows in the table, so no extra value may appear.
        EXPECT_EQ(uninstall.values().size(), 11u) << "no value beyond the table";
    }
    const fs::path shortcut = startMenuShortcut();
    const bool haveStartMenu = !shortcut.empty();
    // The shortcut is checked only where the system reports a common Start menu.
    if (haveStartMenu) {
        EXPECT_TRUE(fs::exists(shortcut)) << "the shortcut where the Start menu has one";
    }

    installer.uninstall();
    // The product's own folder goes, while its parent, the program-files folder, must remain.
    EXPECT_FALSE(fs::exists(fs::u8path(path).parent_path()));
    EXPECT_TRUE(fs::exists(programFiles())) << "the program-files folder itself stays";
    EXPECT_FALSE(keyExists(schemeKey));
    EXPECT_FALSE(keyExists(uninstallKey));
    EXPECT_FALSE(keyExists(Quorvex::settingsKey)) << "uninstall removes the user's settings";
    if (haveStartMenu) {
        EXPECT_FALSE(fs::exists(shortcut));
    }
}

TEST_F(WindowsInstallerTest, UninstallWithNothingInstalledIsQuiet)
{
    Installer installer(guid, url);
    EXPECT_NO_THROW(installer.uninstall());
    EXPECT_FALSE(keyExists(schemeKey));
    // With nothing installed there is no uninstaller copy, signalled by an empty path.
    EXPECT_EQ(installer.makeUninstallerCopy(), "") << "nothing to copy";
}

// The account names of the entries of a file's access list, and whether it inherits any.
std::vector<std::string> accessHolders(const fs::path& path, bool& inherits)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::string> holders;
    // On failure the list is empty and inherits keeps the caller's value. The dacl points into the
    // descriptor, which is freed only on the success path.
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return holders;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A DACL not marked protected takes entries from its parent.
    inherits = (control & SE_DACL_PROTECTED) == 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        // An entry that cannot be read is skipped rather than ending the scan.
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        LPWSTR sid = nullptr;
        if (::ConvertSidToStringSidW(&ace->SidStart, &sid)) {
            holders.push_back(utf8(sid));
            ::LocalFree(sid);
        }
    }
    ::LocalFree(descriptor);
    return holders;
}

// What the system is to remove or rename at the next restart (a multi-string, kept raw).
std::wstring pendingRemovals()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    std::wstring value;
    // The first query only yields the size in bytes. The buffer gets one wchar_t more than that,
    // so a value without a final terminator still ends in one; missing key or value gives an empty
    // string.
    if (::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        value.resize(size / sizeof(wchar_t) + 1);
        ::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                           reinterpret_cast<BYTE*>(value.data()), &size);
    }
    ::RegCloseKey(key);
    return value;
}

// The copy must land in a new directory for every call, under the system Windows directory's Temp,
// with the installed program's bytes.
TEST_F(WindowsInstallerTest, UninstallerCopyLandsWhereOnlyAdministratorsWrite)
{
    Installer installer(guid, url);
    installer.install();
    const fs::path first = fs::u8path(installer.makeUninstallerCopy());
    const fs::path second = fs::u8path(installer.makeUninstallerCopy());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.filename(), "QuorvexUninstaller.exe");
    EXPECT_NE(first.parent_path(), second.parent_path()) << "a fresh directory each time";
    wchar_t windows[MAX_PATH] = {};
    ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(first.parent_path().parent_path(), fs::path(windows) / "Temp");
    EXPECT_EQ(readFile(first), readFile(fs::u8path(installer.installPath)));
    // Wine keeps a file's access list only where the file system takes extended attributes;
    // elsewhere it answers one made from the Unix mode, and only Windows can be checked.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine is recognised by ntdll exporting wine_get_version.
    const bool wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
    bool inherits = true;
    const auto holders = accessHolders(first.parent_path(), inherits);
    // On Windows the check always runs; under Wine only when the list came back intact. Exactly
    // the Administrators group and SYSTEM must hold entries, and nothing may be inherited.
    if (!wine || holders == std::vector<std::string>{"S-1-5-32-544", "S-1-5-18"}) {
        EXPECT_EQ(holders, (std::vector<std::string>{"S-1-5-32-544", "S-1-5-18"})) << "Administrators and SYSTEM";
        EXPECT_FALSE(inherits) << "nothing of the parent's looser list";
    }

    // Both the copy and its directory are marked to go at the next restart.
    const std::wstring pending = pendingRemovals();
    for (const auto& copy : {first, second}) {
        // Entries of the multi-string end in NUL, so the trailing NUL stops a path that is only a
        // prefix of a longer entry from matching.
        EXPECT_NE(pending.find(copy.wstring() + L'\0'), std::wstring::npos) << utf8(copy);
        EXPECT_NE(pending.find(copy.parent_path().wstring() + L'\0'), std::wstring::npos) << utf8(copy);
        // The test deletes both copies itself; the restart entries would only do so later.
        fs::remove(copy);
        fs::remove(copy.parent_path());
    }
}

// Recognition must not depend on case or on the short 8.3 spelling. The test binary's own path and
// a missing file do not count.
TEST_F(WindowsInstallerTest, InstalledCopyIsRecognisedWhateverThePathsSpelling)
{
    Installer installer(guid, url);
    installer.install();
    std::wstring upper = fs::u8path(installer.installPath).wstring();
    for (auto& c : upper) c = wchar_t(::towupper(c));
    wchar_t shortName[MAX_PATH] = {};
    const DWORD shortLength = ::GetShortPathNameW(fs::u8path(installer.installPath).c_str(), shortName, MAX_PATH);
    struct Case {
        std::string exePath;
        bool installed;
    };
    std::vector<Case> cases = {
        {installer.installPath, true},
        {utf8(upper), true},
        {installer.exePath, false},
        {installer.installPath + ".missing", false},
    };
    // The short form is added only when the call succeeded and fitted the buffer.
    if (shortLength > 0 && shortLength < MAX_PATH) cases.push_back({utf8(shortName), true});
    for (const auto& c : cases) {
        // A copy of the installer with just exePath changed, so each case asks about one spelling.
        Installer copy = installer;
        copy.exePath = c.exePath;
        EXPECT_EQ(copy.isInstalledCopy(), c.installed) << c.exePath;
    }
    // On Windows a running program cannot be removed in place, which is why an uninstaller copy
    // exists.
    EXPECT_FALSE(Installer::removableWhileRunning());
}

TEST(ShellTest, ResultsUpToThirtyTwoAreFailures)
{
    // 32 is SE_ERR_DLLNOTFOUND, the last of the error codes.
    const struct {
        std::intptr_t result;
        bool succeeded;
    } cases[] = {{0, false}, {SE_ERR_FNF, false}, {SE_ERR_ACCESSDENIED, false}, {31, false},
                 {SE_ERR_DLLNOTFOUND, false}, {33, true}, {42, true}};
    // Values from 0 up to and including 32 are failures; 33 and above succeed.
    for (const auto& c : cases) EXPECT_EQ(Quorvex::shellExecuteSucceeded(c.result), c.succeeded) << c.result;
}

TEST_F(WindowsInstallerTest, UninstallRefusesADirectoryThatIsNotItsOwn)
{
    // Another program's file beside the would-be installation.
    std::ofstream(_dir / "other.txt") << "not ours";
    struct Case {
        const char* what;
        std::string productName, originalFilename, installPath;
    };
    // Each row breaks one part of the expected program-files, product-name and file-name layout:
    // an empty product name, an empty file name, another folder, and a product name that climbs
    // out with "..".
    const Case cases[] = {
        {"no product name", "", "Quorvex.exe", utf8(_dir) + "\\\\Quorvex.exe"},
        {"no file name", "Quorvan Helper", "", utf8(_dir) + "\\Quorvan Helper\\"},
        {"elsewhere", "Quorvan Helper", "Quorvex.exe", utf8(_dir) + "\\Other\\Quorvex.exe"},
        {"a name that climbs out", "..", "Quorvex.exe", utf8(_dir) + "\\..\\Quorvex.exe"},
    };
    for (const auto& c : cases) {
        Installer installer(guid, url);
        installer.product.name = c.productName;
        installer.product.originalFilename = c.originalFilename;
        installer.installPath = c.installPath;
        // Every row must throw SystemException and leave the neighbouring file untouched.
        EXPECT_THROW(installer.uninstall(), Tovra::SystemException) << c.what;
        EXPECT_EQ(readFile(_dir / "other.txt"), "not ours") << c.what;
    }
}

TEST_F(WindowsInstallerTest, FailedInstallTakesBackOnlyWhatItCreated)
{
    writeSetting("sshPath", "C:\\ssh.exe");
    Installer copyFails(guid, url);
    // The copy fails because the source is missing, after the install directory was already
    // created.
    copyFails.exePath = utf8(_dir / "missing.exe"); // fails after making the directory
    // A key name over the registry's 255 characters fails the last step, after the copy, the
    // scheme and the shortcut.
    Installer entryFails(std::string(300, 'x'), url);
    // Both failures must take back the directory, the scheme key and the shortcut, yet keep the
    // earlier setting and its value.
    for (Installer* installer : {&copyFails, &entryFails}) {
        EXPECT_THROW(installer->install(), Tovra::Exception);
        EXPECT_FALSE(fs::exists(fs::u8path(installer->installPath).parent_path()));
        EXPECT_FALSE(keyExists(schemeKey));
        EXPECT_FALSE(fs::exists(startMenuShortcut()));
        ASSERT_TRUE(keyExists(Quorvex::settingsKey)) << "the user's settings survive a failed install";
        RegistryKey settings(Quorvex::settingsKey);
        EXPECT_EQ(settings.getString("sshPath"), "C:\\ssh.exe");
    }
}

#else

namespace {

// HOME and the XDG data and config directories point into the test directory, so xdg-mime and the
// install touch only files there; each is restored when the fixture ends.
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
        // Output is read to its end before waiting, so a child with a full pipe cannot block the
        // wait. Trailing newlines are then stripped, and no handler gives an empty string.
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
    EXPECT_EQ(installer.product.name, "Quorvan Helper");
    EXPECT_EQ(installer.product.originalFilename, "Quorvex.exe");
    EXPECT_EQ(installer.product.version, QV_PRODUCT_VERSION);
    // On Linux the running program's path is the target of /proc/self/exe.
    EXPECT_EQ(installer.exePath, fs::read_symlink("/proc/self/exe").string());
    // Installed under HOME/.local/bin with no extension, unlike the Windows file name.
    const fs::path program = _dir / "home/.local/bin/quorvex";
    ASSERT_EQ(installer.installPath, program.string());
    const fs::path desktop = _dir / "data/applications/quorvex.desktop";
    const fs::path icon = _dir / "data/icons/hicolor/scalable/apps/quorvex.svg";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("install number " + std::to_string(round));
        ASSERT_NO_THROW(installer.install());
        EXPECT_EQ(fs::file_size(program), fs::file_size(installer.exePath));
        // Only the permission bits are compared, and they must be exactly 0755.
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(readFile(desktop), "[Desktop Entry]\n"
                                     "Name=Quorvan Helper\n"
                                     // A plain path stays bare: xdg-open's fallback cannot start a quoted one.
                                     "Exec=" + program.string() + " %u\n"
                                     "Terminal=false\n"
                                     "Type=Application\n"
                                     "MimeType=x-scheme-handler/quorvan+wss;\n"
                                     "Icon=quorvex\n"
                                     "NoDisplay=false\n");
        EXPECT_NE(readFile(icon).find("<svg"), std::string::npos);
        // After each round xdg-mime must name the installed desktop file as the scheme's handler.
        EXPECT_EQ(queryHandler(), "quorvex.desktop");
    }

    // Written only after the installs, to show uninstall removes settings.
    writeSetting("sshPath", "/usr/bin/ssh");
    installer.uninstall();
    for (const auto& gone : {program, desktop, icon}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_EQ(queryHandler(), "");
    // A mimeapps.list that held only this handler must be gone, not left empty.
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
    // The user's own list must come back byte for byte after install and uninstall.
    EXPECT_EQ(readFile(_dir / "config/mimeapps.list"), "[Default Applications]\ntext/html=browser.desktop\n");
}

TEST_F(LinuxInstallerTest, UninstallWithNothingInstalledIsQuiet)
{
    Installer installer(guid, url);
    EXPECT_NO_THROW(installer.uninstall());
    EXPECT_EQ(installer.makeUninstallerCopy(), "");
}

TEST_F(LinuxInstallerTest, InstalledProgramNeedsNoUninstallerCopy)
{
    Installer installer(guid, url);
    installer.install();
    // Here the running program can be removed in place, so no copy is made even after an install.
    EXPECT_TRUE(Installer::removableWhileRunning());
    EXPECT_EQ(installer.makeUninstallerCopy(), "");
    installer.uninstall();
}

TEST_F(LinuxInstallerTest, DesktopEntryDoublesPerCentInTheProgramPath)
{
    // A % in Exec starts a field code; a literal one is written %%.
    ScopedEnvironment home("HOME", (_dir / "50%u home").string());
    Installer installer(guid, url);
    installer.install();
    const std::string entry = readFile(_dir / "data/applications/quorvex.desktop");
    EXPECT_NE(entry.find("Exec=\"" + (_dir / "50%%u home/.local/bin/quorvex").string() + "\" %u\n"), std::string::npos)
        << entry;
    installer.uninstall();
}

TEST_F(LinuxInstallerTest, InstalledCopyIsRecognisedWhateverThePathsSpelling)
{
    Installer installer(guid, url);
    installer.install();
    const fs::path bin = _dir / "home/.local/bin";
    fs::create_directory_symlink(bin, _dir / "link");
    struct Case {
        std::string exePath;
        bool installed;
    };
    // A path with "..", a path with "." and one through a symlinked directory all resolve to the
    // installed file. The running test binary and a missing name do not.
    const Case cases[] = {
        {installer.installPath, true},
        {(bin / "../bin/./quorvex").string(), true},
        {(_dir / "link/quorvex").string(), true},
        {installer.exePath, false},
        {(bin / "missing").string(), false},
    };
    for (const auto& c : cases) {
        Installer copy = installer;
        copy.exePath = c.exePath;
        EXPECT_EQ(copy.isInstalledCopy(), c.installed) << c.exePath;
    }
    installer.uninstall();
}

namespace {

// Runs the program built beside this test (its dialogs from a script that answers No) and
// waits at most a minute for it; afterwards no copy of it that it started may still run.
class ProgramRunTest : public LinuxInstallerTest {
protected:
    // TMPDIR points into the test directory so that any uninstaller copy can be looked for there.
    // The UI script holds only a comment, so no dialog is filled in.
    ProgramRunTest()
        : _tmp("TMPDIR", (_dir / "tmp").string()), _script("QUORVEX_UI_SCRIPT", (_dir / "ui-script").string())
    {
        fs::create_directories(_dir / "tmp");
        std::ofstream(_dir / "ui-script") << "# no dialog is filled in\n";
    }

    // The program is built into the same directory as this test binary.
    static fs::path builtProgram() { return fs::read_symlink("/proc/self/exe").parent_path() / "quorvex"; }

    static int run(const fs::path& program, const std::string& option)
    {
        Tovra::Process::Options options;
        options.standardInput = Tovra::Process::Stream::Null;
        options.standardOutput = Tovra::Process::Stream::Null;
        options.standardError = Tovra::Process::Stream::Null;
        const auto child = Tovra::Process::launch(program.string(), {option}, options);
        int code = -1;
        // After a timeout the child is killed and reaped, and code keeps its initial -1 unless
        // tryWait set it.
        if (!child.tryWait(60000, code)) {
            Tovra::Process::kill(child);
            child.wait();
        }
        return code;
    }

    // Waits (at most a minute) until no process runs the program at path.
    static bool waitUntilGone(const fs::path& program)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            bool running = false;
            std::error_code ec;
            // Scans /proc every 50 ms, matching each process's exe link against the path. The "
            // (deleted)" suffix marks a process whose file was already removed.
            for (const auto& entry : fs::directory_iterator("/proc", ec)) {
                std::error_code linkError;
                const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
                // Links that cannot be read, such as other users' processes, are skipped.
                if (!linkError && (exe == program || exe.string() == program.string() + " (deleted)")) running = true;
            }
            if (!running) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A logging set-up that appends to the victim file whatever the program logs.
    void plantProperties(const fs::path& file) const
    {
        // If the program read this logging set-up, its logging would create victim.txt, so that
        // file existing proves the set-up was used.
        std::ofstream(file) << "logging.loggers.root.channel = planted\n"
                               "logging.loggers.root.level = debug\n"
                               "logging.channels.planted.class = FileChannel\n"
                               "logging.channels.planted.path = " << (_dir / "victim.txt").string() << "\n";
    }

    ScopedEnvironment _tmp, _script;
};

} // namespace

TEST_F(ProgramRunTest, UninstallFromTheInstalledPlaceRunsNoPlantedConfiguration)
{
    // Anyone may put files into the shared temporary directory.
    plantProperties(_dir / "tmp/quorvexUninstaller.properties");
    const fs::path installed = _dir / "home/.local/bin/quorvex";
    fs::create_directories(installed.parent_path());
    fs::copy_file(builtProgram(), installed);

    // Uninstall started from the installed place must end with exit code 0.
    EXPECT_EQ(run(installed, "--uninstall"), 0);
    // Any process started from the temporary copy's path must end within the minute.
    EXPECT_TRUE(waitUntilGone(_dir / "tmp/quorvexUninstaller"));
    EXPECT_FALSE(fs::exists(installed)) << "uninstalled in place";
    EXPECT_FALSE(fs::exists(_dir / "tmp/quorvexUninstaller")) << "no copy in the shared directory";
    EXPECT_FALSE(fs::exists(_dir / "victim.txt")) << "the planted logging set-up ran";
}

TEST_F(ProgramRunTest, InstallReadsNoConfigurationBesideTheProgram)
{
    const fs::path program = _dir / "download/quorvex";
    fs::create_directories(program.parent_path());
    fs::copy_file(builtProgram(), program);
    // Planted beside the downloaded program, where a configuration read next to the executable
    // would be found.
    plantProperties(_dir / "download/quorvex.properties");
    const fs::path installed = _dir / "home/.local/bin/quorvex";

    EXPECT_EQ(run(program, "--install"), 0);
    EXPECT_TRUE(fs::exists(installed));
    // The install starts the installed program afterwards, and it too must end within the minute.
    EXPECT_TRUE(waitUntilGone(installed)) << "the installed program, started after the install, ends";
    EXPECT_FALSE(fs::exists(_dir / "victim.txt")) << "the install ran with the planted logging set-up";
    Installer installer(guid, url);
    // Removes what the install left in the test directory.
    installer.uninstall();
}

TEST_F(LinuxInstallerTest, FailedInstallTakesBackOnlyWhatItCreated)
{
    writeSetting("sshPath", "/usr/bin/ssh");
    // A file where the icon's directories must go makes the install fail after the program
    // and the desktop entry are in place.
    fs::create_directories(_dir / "data");
    // A plain file named icons blocks the icon directories, so the install fails only after the
    // program and the desktop entry were written.
    std::ofstream(_dir / "data/icons") << "in the way";
    Installer installer(guid, url);
    EXPECT_THROW(installer.install(), Tovra::Exception);
    // The whole .local tree goes, so directories the install created are taken back along with the
    // files.
    EXPECT_FALSE(fs::exists(_dir / "home/.local"));
    EXPECT_FALSE(fs::exists(_dir / "data/applications"));
    // The blocking file was not created by the install and must stay as it was.
    EXPECT_EQ(readFile(_dir / "data/icons"), "in the way");
    ASSERT_TRUE(keyExists(Quorvex::settingsKey)) << "the user's settings survive a failed install";
    RegistryKey settings(Quorvex::settingsKey);
    EXPECT_EQ(settings.getString("sshPath"), "/usr/bin/ssh");
}

#endif

#include "SettingsFixture.h"
#include "SystemProxySettings.h"

#include "Settings.h"
#include "Tovra/Exception.h"
#include "Tovra/Util/MapConfiguration.h"
#include "Tovra/Util/RegistryKey.h"

#include <gtest/gtest.h>

using namespace Quorvex;
using Tovra::Util::MapConfiguration;
using Tovra::Util::RegistryKey;

namespace {

#ifdef _WIN32
const char pathSep = ';';
const std::string ssh = "ssh.exe", sftp = "sftp.exe", putty = "putty.exe";
#else
const char pathSep = ':';
const std::string ssh = "ssh", sftp = "sftp", putty = "putty";
#endif

class SettingsTest : public QuorvexTest::SettingsFixture {
protected:
    // Defaults as the built-in ones would give them, every path pointing into nothing.
    MapConfiguration::Ptr appConfig()
    {
        MapConfiguration::Ptr config(new MapConfiguration);
        for (const char* key : {"sshPath", "sftpPath", "rdpPath", "vncPath", "puttyPath"})
            config->setString(key, tempDir("missing/" + std::string(key)));
        return config;
    }
};

} // namespace

TEST(ConnectionKeyTest, DotsOfHostAndProgramBecomeUnderscores)
{
    EXPECT_EQ(connectionKey("h1.a.b", "ssh.exe", "port"), "Connections.h1_a_b.ssh_exe.port");
    EXPECT_EQ(connectionKey("10.0.0.1", "putty.exe", "login"), "Connections.10_0_0_1.putty_exe.login");
    EXPECT_EQ(connectionKey("device", "ssh", "ipAddress"), "Connections.device.ssh.ipAddress");
}

TEST_F(SettingsTest, ConnectionKeyIsOneSubkeyLevelPerPart)
{
    openUserSettings()->setString(connectionKey("h1.a.b", "ssh.exe", "port"), "2222");
    EXPECT_EQ(RegistryKey(std::string(settingsKey) + "\\Connections\\h1_a_b\\ssh_exe").getString("port"), "2222");
}

TEST_F(SettingsTest, FindInPathSkipsEmptyEntriesAndUnquotes)
{
    const std::string found = makeFile("with space/" + ssh);
    makeFile("later/" + ssh);
    // A directory of the same name is no program.
    std::filesystem::create_directories(std::filesystem::path(tempDir("decoy")) / ssh);
    const std::string path = std::string(1, pathSep) + tempDir("nothing") + pathSep + pathSep + tempDir("decoy") +
                             pathSep + " \"" + tempDir("with space") + "\" " + pathSep + tempDir("later");
    env.set("PATH", path);
    EXPECT_EQ(findInPath(ssh), tempDir("with space/" + ssh));
    EXPECT_EQ(findInPath("no-such-program"), "");

    env.set("PATH", std::string("\"\"") + pathSep + tempDir("later"));
    EXPECT_EQ(findInPath(ssh), tempDir("later/" + ssh));

    env.unset("PATH");
    try {
        findInPath(ssh);
        FAIL() << "no exception";
    } catch (const Tovra::NotFoundException& e) {
        EXPECT_EQ(e.message(), "PATH");
    }
}

TEST_F(SettingsTest, DetectionFillsOnlyEmptyValues)
{
    env.set("PATH", tempDir("bin"));
    env.set("QUORVAN_TEST_ROOT", tempDir());
    auto config = appConfig();
    // No OpenSSH anywhere, PuTTY at its default place: PuTTY becomes the SSH client.
    config->setString("puttyPath", tempDir("PuTTY/" + putty));
    makeFile("PuTTY/" + putty);
    // The configured default is expanded, and the expanded path is what gets stored.
    config->setString("sftpPath", "%QUORVAN_TEST_ROOT%/tools/" + sftp);
    makeFile("tools/" + sftp);
    makeFile("bin/xfreerdp");
    makeFile("bin/mstsc.exe");

    auto settings = openUserSettings();
    settings->setString("vncPath", "/gone/vncviewer"); // stale, but the user's: left alone
    detectClientPrograms(*config);

    settings = openUserSettings();
    EXPECT_EQ(settings->getString("sshPath"), tempDir("PuTTY/" + putty));
    EXPECT_EQ(settings->getString("sftpPath"), tempDir() + "/tools/" + sftp);
#ifdef _WIN32
    EXPECT_EQ(settings->getString("rdpPath"), tempDir("bin/mstsc.exe"));
#else
    EXPECT_EQ(settings->getString("rdpPath"), tempDir("bin/xfreerdp"));
#endif
    EXPECT_EQ(settings->getString("vncPath"), "/gone/vncviewer");

    // A second start finds the values set and changes nothing, even when a better client appears.
    makeFile("bin/" + ssh);
    detectClientPrograms(*config);
    EXPECT_EQ(openUserSettings()->getString("sshPath"), tempDir("PuTTY/" + putty));
}

TEST_F(SettingsTest, NoClientFoundLeavesTheValueAbsent)
{
    env.set("PATH", tempDir("empty"));
    detectClientPrograms(*appConfig());
    for (const char* key : {"sshPath", "sftpPath", "rdpPath", "vncPath"})
        EXPECT_FALSE(openUserSettings()->has(key)) << key;
}

TEST_F(SettingsTest, MultiStringSshPathIsReplacedByAString)
{
    RegistryKey(settingsKey, false).setMultiString("sshPath", {"/a", "/b"});
    EXPECT_FALSE(openUserSettings()->has("sshPath"));
    env.set("PATH", tempDir("bin"));
    const std::string client = makeFile("bin/" + ssh);
    detectClientPrograms(*appConfig());
    RegistryKey key(settingsKey);
    EXPECT_EQ(key.type("sshPath"), RegistryKey::REGT_STRING);
    EXPECT_EQ(key.getString("sshPath"), tempDir("bin/" + ssh));
}

TEST_F(SettingsTest, ProxyConfigIsSetOnFirstRunOnly)
{
    Tovra::Net::Testing::SystemProxySettings system;
#ifndef _WIN32
    // The system proxy of Linux is the environment's.
    system.useServer("proxy.example:3128");
    initProxyConfig();
    EXPECT_EQ(openUserSettings()->getString("proxyConfig"), "1");
    RegistryKey(settingsKey, false).deleteValue("proxyConfig");
    system.clear();
#endif
    // No proxy switched on.
    initProxyConfig();
    EXPECT_EQ(openUserSettings()->getString("proxyConfig"), "0");
    RegistryKey(settingsKey, false).deleteValue("proxyConfig");

    // An auto-configuration script alone is the system deciding too.
    system.useScript("http://wpad.example/proxy.pac");
    initProxyConfig();
    system.clear();
    EXPECT_EQ(openUserSettings()->getString("proxyConfig"), "1");

    openUserSettings()->setInt("proxyConfig", 2);
    initProxyConfig();
    EXPECT_EQ(openUserSettings()->getString("proxyConfig"), "2");
}

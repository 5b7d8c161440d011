/*
 * Drives CSettingsDlg through scripted sessions and checks how it shows and saves client program
 * paths, the proxy choice and proxy sign-in. The proxy choice list has three entries: 0 for no
 * proxy, 1 for the system proxy and 2 for a custom one. Only the custom choice leaves the address
 * and port boxes editable. Testing helpers set the system proxy configuration and serve a proxy
 * script, so the system choice has something to show. Settings are read back by key after OK, and
 * Cancel or a refused OK must leave the stored keys untouched.
 */
#include "CSettingsDlg.h"
#include "DialogTestSupport.h"
#include "PacServer.h"
#include "ProxyCredentials.h"
#include "SystemProxySettings.h"
#include "resource.h"

#include "Tovra/FilePath.h"

#include <filesystem>
#include <fstream>

using namespace Tovra::UI;

namespace {

class CSettingsDlgTest : public DialogTest::Fixture {
protected:
    // Reads a setting with "<absent>" as default, so a missing key differs from an empty one.
    std::string stored(const std::string& key) { return settings()->getString(key, "<absent>"); }
};

TEST_F(CSettingsDlgTest, ShowsTheStoredPathsAndProxyChoice)
{
    settings()->setString("sshPath", "/opt/ssh client/ssh");
    settings()->setString("vncPath", "C:\\VNC\\vncviewer.exe");
    // proxyConfig 2 selects the custom proxy, which enables the address and port boxes.
    settings()->setString("proxyConfig", "2");
    settings()->setString("proxyHost", "proxy.local");
    settings()->setString("proxyPort", "3128");
    CSettingsDlg dlg;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        EXPECT_EQ(d.text(IDC_SSH_PATH), "/opt/ssh client/ssh");
        // Paths with no stored value show empty.
        EXPECT_EQ(d.text(IDC_SFTP_PATH), "");
        EXPECT_EQ(d.text(IDC_RDP_PATH), "");
        EXPECT_EQ(d.text(IDC_VNC_PATH), "C:\\VNC\\vncviewer.exe");
        EXPECT_EQ(d.selection(IDC_PROXY_CHOICE), 2);
        EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), "proxy.local");
        EXPECT_EQ(d.text(IDC_PROXY_PORT), "3128");
        EXPECT_TRUE(d.enabled(IDC_PROXY_ADDRESS));
        EXPECT_TRUE(d.enabled(IDC_PROXY_PORT));
        // Typing into a path box throws, so paths are set through the browse buttons tested below.
        EXPECT_THROW(d.type(IDC_SSH_PATH, "x"), Tovra::IllegalStateException); // read-only
        EXPECT_EQ(d.icon(), IDR_MAINFRAME);
        d.escape();
    });
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
}

TEST_F(CSettingsDlgTest, SystemChoiceShowsTheSystemProxyAndKeepsTypedCustomValues)
{
    // Configures the system proxy as one server with a port.
    Tovra::Net::Testing::SystemProxySettings system;
    system.useServer("sysproxy.example:8081");
    CSettingsDlg dlg;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        EXPECT_EQ(d.selection(IDC_PROXY_CHOICE), 0);
        EXPECT_FALSE(d.enabled(IDC_PROXY_ADDRESS));
        // Custom values typed here must survive switching to the system choice and back.
        d.select(IDC_PROXY_CHOICE, 2);
        d.type(IDC_PROXY_ADDRESS, "mine.example");
        d.type(IDC_PROXY_PORT, "9090");
        d.select(IDC_PROXY_CHOICE, 1);
        // The system choice splits the system server into host and port and shows them read-only.
        EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), "sysproxy.example");
        EXPECT_EQ(d.text(IDC_PROXY_PORT), "8081");
        EXPECT_FALSE(d.enabled(IDC_PROXY_ADDRESS));
        EXPECT_FALSE(d.enabled(IDC_PROXY_PORT));
        d.select(IDC_PROXY_CHOICE, 2);
        EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), "mine.example");
        EXPECT_EQ(d.text(IDC_PROXY_PORT), "9090");
        // With no proxy, both boxes show empty.
        d.select(IDC_PROXY_CHOICE, 0);
        EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), "");
        EXPECT_EQ(d.text(IDC_PROXY_PORT), "");
        d.escape();
    });
    dlg.doModal();
    EXPECT_EQ(stored("proxyConfig"), "<absent>"); // Cancel stores nothing
}

TEST_F(CSettingsDlgTest, SystemChoiceWithAScriptSaysWhereTheDecisionComesFrom)
{
    // Serves one proxy script built for relay.example and port 3128, and points the system setup
    // at its URL.
    Tovra::Net::Testing::PacServer scripts({{"proxy.pac", Tovra::Net::Testing::pacScriptFor("relay.example", 3128)}});
    Tovra::Net::Testing::SystemProxySettings system;
    system.useScript(scripts.url("proxy.pac"));
    // The constructor argument names the server being reached, and the result depends on what the
    // script gives for it.
    const struct {
        std::string server;
        const char* address;
        const char* port;
    } cases[] = {
        {"", "automatic (script: " , ""},
        {"relay.example", "127.0.0.1", "3128"},
        {"other.example", CSettingsDlg::SYSTEM_PROXY_OFF_TEXT, ""},
    };
    for (const auto& c : cases) {
        CSettingsDlg dlg(c.server);
        ui->onDialog(IDD_SETTINGS, [&](ScriptedDialog& d) {
            d.select(IDC_PROXY_CHOICE, 1);
            // With no server named, the address box shows the fixed prefix, the script URL and a
            // closing parenthesis.
            const std::string address = c.server.empty() ? std::string(c.address) + scripts.url("proxy.pac") + ")" : c.address;
            EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), address) << c.server;
            EXPECT_EQ(d.text(IDC_PROXY_PORT), c.port) << c.server;
            d.escape();
        });
        dlg.doModal();
    }
}

TEST_F(CSettingsDlgTest, SystemChoiceWithTheSystemProxySwitchedOffSaysSo)
{
    Tovra::Net::Testing::SystemProxySettings system; // switched off
    CSettingsDlg dlg;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        d.select(IDC_PROXY_CHOICE, 1);
        EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), CSettingsDlg::SYSTEM_PROXY_OFF_TEXT);
        EXPECT_EQ(d.text(IDC_PROXY_PORT), "");
        EXPECT_FALSE(d.enabled(IDC_PROXY_ADDRESS));
        d.enter();
    });
    // Saving with the system choice stores proxyConfig 1 and writes no proxy host.
    EXPECT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(stored("proxyConfig"), "1");
    EXPECT_EQ(stored("proxyHost"), "<absent>");
}

TEST_F(CSettingsDlgTest, CustomProxyIsSavedAndShownNextTime)
{
    CSettingsDlg first;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        d.select(IDC_PROXY_CHOICE, 2);
        d.type(IDC_PROXY_ADDRESS, "proxy.corp");
        d.type(IDC_PROXY_PORT, "8080");
        d.enter();
    });
    ASSERT_EQ(first.doModal(), Result::OK);
    // Even untouched, the path keys are written as empty strings.
    EXPECT_EQ(stored("proxyConfig"), "2");
    EXPECT_EQ(stored("proxyHost"), "proxy.corp");
    EXPECT_EQ(stored("proxyPort"), "8080");
    EXPECT_EQ(stored("sshPath"), "");

    CSettingsDlg second;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        EXPECT_EQ(d.selection(IDC_PROXY_CHOICE), 2);
        EXPECT_EQ(d.text(IDC_PROXY_ADDRESS), "proxy.corp");
        EXPECT_EQ(d.text(IDC_PROXY_PORT), "8080");
        d.select(IDC_PROXY_CHOICE, 0); // no proxy: the custom values stay stored
        d.enter();
    });
    ASSERT_EQ(second.doModal(), Result::OK);
    EXPECT_EQ(stored("proxyConfig"), "0");
    EXPECT_EQ(stored("proxyHost"), "proxy.corp");
    EXPECT_EQ(stored("proxyPort"), "8080");
}

TEST_F(CSettingsDlgTest, ProxySignInIsStoredProtectedAndKeptWithoutAProxy)
{
    CSettingsDlg first;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        EXPECT_FALSE(d.enabled(IDC_PROXY_USER)) << "no proxy, nothing to sign in to";
        EXPECT_FALSE(d.enabled(IDC_PROXY_PASSWORD));
        d.select(IDC_PROXY_CHOICE, 1);
        EXPECT_TRUE(d.enabled(IDC_PROXY_USER));
        EXPECT_TRUE(d.enabled(IDC_PROXY_PASSWORD));
        // Blanks around the user name are trimmed before it is stored.
        d.type(IDC_PROXY_USER, " CORP\\alice ");
        d.type(IDC_PROXY_PASSWORD, "s3cret: p\u00e4ss");
        d.enter();
    });
    ASSERT_EQ(first.doModal(), Result::OK);
    EXPECT_EQ(stored("proxyUser"), "CORP\\alice");
    // How the password is kept depends on the platform.
    const std::string protectedPassword = stored("proxyPassword");
#ifdef _WIN32
    // Protected for this user: not the password, and only it reads back as the password.
    EXPECT_EQ(protectedPassword.find("s3cret"), std::string::npos);
    EXPECT_EQ(Quorvex::unprotectSecret(protectedPassword), "s3cret: p\u00e4ss");
    // A protected value with its first four characters cut off is refused with DataException, and
    // so is text that is not base64.
    EXPECT_THROW(Quorvex::unprotectSecret(Quorvex::protectSecret("x").substr(4)), Tovra::DataException);
    EXPECT_THROW(Quorvex::unprotectSecret("not base64!"), Tovra::DataException);
#else
    // The store keeps the user's settings where only the user reads them.
    EXPECT_EQ(protectedPassword, "s3cret: p\u00e4ss");
#endif
    // loadProxyCredentials returns the plain password on either platform.
    const Quorvex::ProxyCredentials loaded = Quorvex::loadProxyCredentials(*settings());
    EXPECT_EQ(loaded.username, "CORP\\alice");
    EXPECT_EQ(loaded.password, "s3cret: p\u00e4ss");

    CSettingsDlg second;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        EXPECT_EQ(d.text(IDC_PROXY_USER), "CORP\\alice");
        EXPECT_EQ(d.text(IDC_PROXY_PASSWORD), "s3cret: p\u00e4ss");
        d.select(IDC_PROXY_CHOICE, 0);
        // No proxy disables the sign-in boxes, yet OK keeps what they hold.
        EXPECT_FALSE(d.enabled(IDC_PROXY_USER));
        d.enter();
    });
    ASSERT_EQ(second.doModal(), Result::OK);
    EXPECT_EQ(stored("proxyUser"), "CORP\\alice") << "without a proxy the sign-in stays";

    // An empty name signs in as the current user: no password is kept.
    CSettingsDlg third;
    ui->onDialog(IDD_SETTINGS, [](ScriptedDialog& d) {
        d.select(IDC_PROXY_CHOICE, 1);
        d.type(IDC_PROXY_USER, "");
        d.enter();
    });
    ASSERT_EQ(third.doModal(), Result::OK);
    EXPECT_EQ(stored("proxyUser"), "");
    EXPECT_EQ(stored("proxyPassword"), "");
}

TEST_F(CSettingsDlgTest, InvalidCustomPortIsReportedAndNothingStored)
{
    // Empty, above 65535 and zero are each refused with the same error box.
    for (const char* port : {"", "70000", "0"}) {
        CSettingsDlg dlg;
        ui->onDialog(IDD_SETTINGS, [&](ScriptedDialog& d) {
            d.select(IDC_PROXY_CHOICE, 2);
            d.type(IDC_PROXY_ADDRESS, "");
            d.type(IDC_PROXY_PORT, port);
            d.enter();
            // A refused OK keeps the dialog open; escape then ends it without storing.
            EXPECT_FALSE(d.ended()) << port;
            d.escape();
        });
        dlg.doModal();
        EXPECT_EQ(stored("proxyConfig"), "<absent>") << port;
    }
    // One error box per port, three in all.
    ASSERT_EQ(ui->messageBoxes().size(), 3u);
    EXPECT_EQ(ui->messageBoxes()[0].text, "Please specify a valid proxy port number in range 1 - 65535.");
    EXPECT_EQ(ui->messageBoxes()[0].caption, "Error");
    EXPECT_EQ(ui->messageBoxes()[0].icon, MessageIcon::Error);

    // An empty address with a valid port would silently mean no proxy: refused as well.
    for (const char* address : {"", "  "}) {
        CSettingsDlg dlg;
        ui->onDialog(IDD_SETTINGS, [&](ScriptedDialog& d) {
            d.select(IDC_PROXY_CHOICE, 2);
            d.type(IDC_PROXY_ADDRESS, address);
            d.type(IDC_PROXY_PORT, "3128");
            d.enter();
            EXPECT_FALSE(d.ended());
            d.escape();
        });
        EXPECT_EQ(dlg.doModal(), Result::Cancel);
        // Empty and whitespace-only addresses both count as missing.
        EXPECT_EQ(ui->messageBoxes().back().text, "Please specify the address of the proxy server.");
        EXPECT_EQ(stored("proxyConfig"), "<absent>");
        EXPECT_EQ(stored("proxyPort"), "<absent>");
    }
}

TEST_F(CSettingsDlgTest, BrowsingFillsTheBoxOnlyWhenConfirmed)
{
    // A client program that exists, so that the next chooser can open at it.
    const std::filesystem::path client = std::filesystem::temp_directory_path() / "quorvex-settings-test-sftp";
    // Writes a small shell script so the chosen path exists.
    std::ofstream(client) << "#!/bin/sh\n";
    const std::string chosen = Tovra::FilePath::toUTF8(client);
    // Queues two chooser answers: the file first, then a cancel given as nullopt.
    ui->answerFileDialog(chosen);
    ui->answerFileDialog(std::nullopt);
    CSettingsDlg dlg;
    ui->onDialog(IDD_SETTINGS, [&](ScriptedDialog& d) {
        d.click(IDC_BROWSE_SFTP);
        EXPECT_EQ(d.text(IDC_SFTP_PATH), chosen);
        // The cancelled second chooser leaves the box unchanged.
        d.click(IDC_BROWSE_SFTP);
        EXPECT_EQ(d.text(IDC_SFTP_PATH), chosen);
        d.click(IDC_BROWSE_SSH);
        d.click(IDC_BROWSE_RDP);
        d.click(IDC_BROWSE_VNC);
        d.enter();
    });
    ASSERT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(stored("sftpPath"), chosen);
    const auto& requests = ui->fileDialogs();
    // Five choosers in all, one per browse click, the cancelled one included.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].title, "Select the SFTP Client Application");
    // Programs as the platform knows them: on Linux no client ends in ".exe".
    EXPECT_EQ(requests[0].filter, FileFilter::Programs);
    // The second chooser opens at the client the box names now.
    EXPECT_EQ(requests[1].initialName, chosen);
    EXPECT_TRUE(requests[0].fileMustExist);
    EXPECT_EQ(requests[2].title, "Select the SSH Client Application");
    EXPECT_EQ(requests[3].title, "Select the RDP Client Application");
    EXPECT_EQ(requests[4].title, "Select the VNC Client Application");
    // Cleanup ignores errors, so a file already gone does not fail the test.
    std::error_code ignored;
    std::filesystem::remove(client, ignored);
}

TEST_F(CSettingsDlgTest, AboutButtonOpensTheAboutBox)
{
    bool shown = false;
    // Registered before the settings dialog, so the script is ready when the About button opens
    // the box.
    ui->onDialog(IDD_ABOUTBOX, [&](ScriptedDialog& d) {
        shown = true;
        d.enter();
    });
    CSettingsDlg dlg;
    ui->onDialog(IDD_SETTINGS, [&](ScriptedDialog& d) {
        d.click(IDC_ABOUT);
        EXPECT_TRUE(shown);
        d.escape();
    });
    dlg.doModal();
}

#ifndef _WIN32
// The settings store cannot write when its directory is a file.
TEST_F(CSettingsDlgTest, AStoreThatCannotBeWrittenIsReportedAndTheDialogStaysOpen)
{
    CSettingsDlg dlg;
    ui->onDialog(IDD_SETTINGS, [&](ScriptedDialog& d) {
        // The settings directory becomes a file, so the first OK fails to save and the dialog
        // stays open. Once the file is removed, the second OK saves and ends the dialog.
        std::filesystem::remove_all(_configDir / "quorvan");
        { std::ofstream blocker(_configDir / "quorvan"); }
        d.enter();
        EXPECT_FALSE(d.ended());
        std::filesystem::remove(_configDir / "quorvan");
        d.enter();
        EXPECT_TRUE(d.ended());
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
    // Only the failed attempt raised a box.
    ASSERT_EQ(ui->messageBoxes().size(), 1u);
    EXPECT_EQ(ui->messageBoxes()[0].text, "Error saving settings.");
    EXPECT_EQ(ui->messageBoxes()[0].caption, "Error");
}
#endif

} // namespace

// Linux only: the settings dialog as a real GTK window: the proxy choice and its boxes, the file
// dialog for the client programs, and what OK stores (nothing after a bad entry).
#include "CSettingsDlg.h"
#include "GtkWindowTestSupport.h"
#include "SystemProxySettings.h"
#include "WindowCases.h"
#include "resource.h"

#include <filesystem>

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

using namespace WindowCases;

class SettingsWindowTest : public GtkWindowTest {
protected:
    void SetUp() override
    {
        GtkWindowTest::SetUp();
        // This is read back when choice 1 is selected, and it appears split into host and port.
        _systemProxy.useServer("sysproxy.example:8081");
    }

    // A program the user may choose: the file dialog lists only files the user may execute.
    std::string makeProgram(const std::string& relative)
    {
        // The execute bit is added for the owner and the other permission bits are kept, so the
        // file dialog lists the file.
        const std::string path = makeFile(relative);
        std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        return path;
    }

    Tovra::Net::Testing::SystemProxySettings _systemProxy;
};

TEST_F(SettingsWindowTest, ProxyChoicesClientBrowsingAndWhatOKStores)
{
    const std::string oldClient = makeProgram("old/ssh");
    // The space in "new client" checks that a path containing blanks is taken whole.
    const std::string newClient = makeProgram("new client/putty");
    {
        // The block ends this settings handle before the dialog opens its own.
        auto settings = Quorvex::openUserSettings();
        settings->setString("sshPath", oldClient);
        settings->setString("vncPath", "/nowhere/vncviewer");
    }
    std::vector<std::pair<std::string, std::string>> fileDialogs; // caption, owner
    driver.lookAtFileDialogs([&](GtkFileChooserDialog* files) {
        GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(files));
        fileDialogs.emplace_back(gtk_window_get_title(GTK_WINDOW(files)), owner ? gtk_window_get_title(owner) : "");
        // Only the first file dialog is photographed; every one is recorded with its caption and
        // owner.
        if (fileDialogs.size() == 1) GtkTesting::saveScreenshot(GTK_WIDGET(files), Testing::screenshotPath("settings-browse"));
    });
    // The file dialog answers are used in order: the first browse is cancelled, the second picks
    // newClient.
    driver.answerFileDialog(std::nullopt);
    driver.answerFileDialog(newClient);
    answerBox(Result::OK, "settings-port-message");
    CSettingsDlg dlg;
    const Result result = run(dlg, [&] {
        EXPECT_EQ(caption(), SETTINGS_CAPTION);
        EXPECT_EQ(driver.icon(), IDR_MAINFRAME);
        EXPECT_EQ(shown(IDC_SSH_PATH), oldClient);
        EXPECT_EQ(shown(IDC_VNC_PATH), "/nowhere/vncviewer") << "shown as stored, gone or not";
        // Index 0 is "Don't use a proxy", as the shown text confirms.
        EXPECT_EQ(selection(IDC_PROXY_CHOICE), 0);
        EXPECT_EQ(shown(IDC_PROXY_CHOICE), "Don't use a proxy");
        EXPECT_FALSE(enabled(IDC_PROXY_ADDRESS));
        EXPECT_FALSE(enabled(IDC_PROXY_PORT));
        EXPECT_FALSE(enabled(IDC_PROXY_USER)) << "no proxy, no sign-in";
        screenshot("settings");

        // A cancelled file dialog leaves the path as it was; a chosen program takes its place.
        driver.click(IDC_BROWSE_SSH);
        EXPECT_EQ(shown(IDC_SSH_PATH), oldClient);
        driver.click(IDC_BROWSE_SSH);
        EXPECT_EQ(shown(IDC_SSH_PATH), newClient);
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(widget(IDC_SSH_PATH)))) << "chosen, never typed";

        // Index 2 enables the address, port and user boxes.
        driver.select(IDC_PROXY_CHOICE, 2);
        EXPECT_TRUE(enabled(IDC_PROXY_ADDRESS));
        EXPECT_TRUE(enabled(IDC_PROXY_PORT));
        EXPECT_TRUE(enabled(IDC_PROXY_USER));
        driver.type(IDC_PROXY_ADDRESS, "proxy.example");
        driver.type(IDC_PROXY_PORT, PROXY_PORT_TYPING.keys);
        EXPECT_EQ(shown(IDC_PROXY_PORT), PROXY_PORT_TYPING.shown) << "the digits-only box refuses letters";
        // OK with the bad port shows the one queued message box and leaves the dialog open.
        driver.click(OK_BUTTON);
        EXPECT_FALSE(ended());
        // The two stored values are the paths written before the dialog opened, so the failed OK
        // added nothing.
        EXPECT_EQ(storedValues().size(), 2u) << "a bad port stores nothing";

        // The system's proxy is shown, not editable; the custom values come back after it.
        driver.select(IDC_PROXY_CHOICE, 1);
        EXPECT_FALSE(enabled(IDC_PROXY_ADDRESS));
        EXPECT_FALSE(enabled(IDC_PROXY_PORT));
        EXPECT_EQ(shown(IDC_PROXY_ADDRESS), "sysproxy.example");
        EXPECT_EQ(shown(IDC_PROXY_PORT), "8081");
        screenshot("settings-system-proxy");
        // Switching back to index 2 restores the custom values typed earlier.
        driver.select(IDC_PROXY_CHOICE, 2);
        EXPECT_EQ(shown(IDC_PROXY_ADDRESS), "proxy.example");
        EXPECT_EQ(shown(IDC_PROXY_PORT), PROXY_PORT_TYPING.shown);
        driver.type(IDC_PROXY_PORT, "8080");
        driver.type(IDC_PROXY_USER, "CORP\\alice");
        screenshot("settings-custom-proxy");
        driver.click(OK_BUTTON);
    });
    EXPECT_EQ(result, Result::OK);
    const std::pair<std::string, std::string> browse{BROWSE_SSH_CAPTION, SETTINGS_CAPTION};
    // Both browse clicks opened the same file dialog, each owned by the settings window.
    EXPECT_EQ(fileDialogs, (std::vector{browse, browse}));
    const std::vector<BoxMet> boxes = boxesMet();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].seen, (Testing::MessageBoxSeen{PROXY_PORT_MESSAGE, ERROR_CAPTION, MessageIcon::Error, MessageButtons::OK}));
    EXPECT_EQ(boxes[0].owner, SETTINGS_CAPTION);
    EXPECT_EQ(boxes[0].picture, "dialog-error");
    auto settings = Quorvex::openUserSettings();
    EXPECT_EQ(settings->getString("sshPath"), newClient);
    // The stored proxyConfig equals the combo index chosen, 2.
    EXPECT_EQ(settings->getInt("proxyConfig"), 2);
    EXPECT_EQ(settings->getString("proxyHost"), "proxy.example");
    EXPECT_EQ(settings->getInt("proxyPort"), 8080);
    EXPECT_EQ(settings->getString("proxyUser"), "CORP\\alice");
}

TEST_F(SettingsWindowTest, CancelStoresNothing)
{
    // Two boxes are expected: one for the OK with no address, one for the OK with only blanks.
    answerBox(Result::OK, "settings-address-message");
    answerBox(Result::OK);
    CSettingsDlg dlg;
    const Result result = run(dlg, [&] {
        driver.select(IDC_PROXY_CHOICE, 2);
        driver.type(IDC_PROXY_PORT, "3128");
        // The address box is still empty here, so this OK raises the first address message.
        driver.click(OK_BUTTON);
        driver.type(IDC_PROXY_ADDRESS, " \t");
        driver.click(OK_BUTTON);
        EXPECT_FALSE(ended()) << "blanks are no address";
        driver.type(IDC_PROXY_ADDRESS, "proxy.example");
        // Closing the window cancels the dialog even after a valid address has been typed.
        driver.close();
    });
    EXPECT_EQ(result, Result::Cancel);
    const std::vector<BoxMet> boxes = boxesMet();
    ASSERT_EQ(boxes.size(), 2u);
    for (const BoxMet& box : boxes) {
        EXPECT_EQ(box.seen.text, PROXY_ADDRESS_MESSAGE);
        EXPECT_EQ(box.owner, SETTINGS_CAPTION);
    }
    // No value was stored at all: the two refused OKs and the cancel left the settings empty.
    EXPECT_TRUE(storedValues().empty());
}

} // namespace
} // namespace QuorvexTest

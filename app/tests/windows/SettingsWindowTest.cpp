// The settings dialog as a real window: the proxy choice and its boxes, the system's file-open
// dialog for the client programs, and what OK stores (nothing after a bad entry).
#include "CSettingsDlg.h"
#include "WindowCases.h"
#include "WindowTestSupport.h"
#include "resource.h"

#include <algorithm>

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

using namespace WindowCases;
using SettingsWindowTest = WindowTest;

// The file-open dialog's file name box: the first visible edit control inside it (a combo box's
// edit in the explorer style).
HWND fileNameBox(HWND fileDialog)
{
    HWND found = nullptr;
    ::EnumChildWindows(
        fileDialog,
        [](HWND child, LPARAM param) -> BOOL {
            if (className(child) == L"Edit" && ::IsWindowVisible(child)) {
                *reinterpret_cast<HWND*>(param) = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found) throw std::runtime_error("the file dialog has no file name box");
    return found;
}

// Types a path into the file-open dialog and confirms it, as a user typing and pressing Open.
void chooseFile(HWND fileDialog, const std::wstring& path)
{
    DWORD_PTR ignored;
    if (!::SendMessageTimeoutW(fileNameBox(fileDialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                               SMTO_ABORTIFHUNG, 10000, &ignored))
        throw std::runtime_error("the file dialog did not take the file name");
    ::PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(SettingsWindowTest, ProxyChoicesClientBrowsingAndWhatOKStores)
{
    const std::string oldClient = makeFile("old/ssh.exe");
    std::string newClient = makeFile("new client/putty.exe");
    std::replace(newClient.begin(), newClient.end(), '/', '\\');
    {
        auto settings = Quorvex::openUserSettings();
        settings->setString("sshPath", oldClient);
        settings->setString("vncPath", "C:\\nowhere\\vncviewer.exe");
    }
    const std::wstring browseCaption = wide(BROWSE_SSH_CAPTION);
    CSettingsDlg dlg;
    const Tovra::UI::Result result = runDriven(dlg, wide(SETTINGS_CAPTION), [&](HWND w) {
        EXPECT_EQ(itemText(w, IDC_SSH_PATH), wide(oldClient));
        EXPECT_EQ(itemText(w, IDC_VNC_PATH), L"C:\\nowhere\\vncviewer.exe") << "shown as stored, gone or not";
        EXPECT_EQ(comboSelection(w, IDC_PROXY_CHOICE), 0);
        EXPECT_FALSE(isEnabled(w, IDC_PROXY_ADDRESS));
        EXPECT_FALSE(isEnabled(w, IDC_PROXY_PORT));
        screenshotAs(w, "settings");

        // A client that does not exist (any more) cannot be chosen: the file dialog refuses it
        // and the box keeps its path.
        click(w, IDC_BROWSE_SSH);
        HWND files = waitForDialog(browseCaption, WINDOW_TIMEOUT, ::GetCurrentProcessId());
        screenshotAs(files, "settings-browse");
        chooseFile(files, wide(tempDir("gone\\ssh.exe")));
        // Wine's file dialog gives this box no caption; Windows gives it the dialog's title.
        MessageBoxSeen refusal =
            waitForMessageBox(runningUnderWine() ? L"" : browseCaption, WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_FALSE(refusal.text.empty());
        answer(refusal, IDOK, WINDOW_TIMEOUT);
        EXPECT_TRUE(::IsWindowVisible(files)) << "the file dialog stays open after refusing";
        pressKey(files, VK_ESCAPE);
        waitUntilGone(files, WINDOW_TIMEOUT);
        EXPECT_EQ(itemText(w, IDC_SSH_PATH), wide(oldClient));

        click(w, IDC_BROWSE_SSH);
        files = waitForDialog(browseCaption, WINDOW_TIMEOUT, ::GetCurrentProcessId());
        chooseFile(files, wide(newClient));
        waitUntilGone(files, WINDOW_TIMEOUT);
        waitForText(w, IDC_SSH_PATH, wide(newClient), WINDOW_TIMEOUT);

        selectItem(w, IDC_PROXY_CHOICE, 2);
        waitUntil([&] { return isEnabled(w, IDC_PROXY_ADDRESS); }, "the custom proxy boxes are enabled", WINDOW_TIMEOUT);
        EXPECT_TRUE(isEnabled(w, IDC_PROXY_PORT));
        setText(w, IDC_PROXY_ADDRESS, L"proxy.example");
        typeChars(w, IDC_PROXY_PORT, wide(PROXY_PORT_TYPING.keys));
        EXPECT_EQ(itemText(w, IDC_PROXY_PORT), wide(PROXY_PORT_TYPING.shown)) << "the digits-only box refuses letters";
        click(w, IDOK);
        MessageBoxSeen box = waitForMessageBox(wide(ERROR_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_EQ(box.text, wide(PROXY_PORT_MESSAGE));
        EXPECT_TRUE(box.hasIcon);
        screenshotAs(box.window, "settings-port-message");
        answer(box, IDOK, WINDOW_TIMEOUT);
        EXPECT_EQ(storedValues().size(), 2u) << "a bad port stores nothing";

        // The system's proxy is shown, not editable; the custom values come back after it.
        selectItem(w, IDC_PROXY_CHOICE, 1);
        waitUntil([&] { return !isEnabled(w, IDC_PROXY_ADDRESS); }, "the system proxy boxes are disabled", WINDOW_TIMEOUT);
        EXPECT_FALSE(isEnabled(w, IDC_PROXY_PORT));
        EXPECT_NE(itemText(w, IDC_PROXY_ADDRESS), L"proxy.example");
        screenshotAs(w, "settings-system-proxy");
        selectItem(w, IDC_PROXY_CHOICE, 2);
        waitForText(w, IDC_PROXY_ADDRESS, L"proxy.example", WINDOW_TIMEOUT);
        EXPECT_EQ(itemText(w, IDC_PROXY_PORT), wide(PROXY_PORT_TYPING.shown));
        setText(w, IDC_PROXY_PORT, L"8080");
        click(w, IDOK);
    });
    EXPECT_EQ(result, Tovra::UI::Result::OK);
    auto settings = Quorvex::openUserSettings();
    EXPECT_EQ(settings->getString("sshPath"), newClient);
    EXPECT_EQ(settings->getInt("proxyConfig"), 2);
    EXPECT_EQ(settings->getString("proxyHost"), "proxy.example");
    EXPECT_EQ(settings->getInt("proxyPort"), 8080);
}

TEST_F(SettingsWindowTest, CancelStoresNothing)
{
    CSettingsDlg dlg;
    const Tovra::UI::Result result = runDriven(dlg, wide(SETTINGS_CAPTION), [&](HWND w) {
        selectItem(w, IDC_PROXY_CHOICE, 2);
        waitUntil([&] { return isEnabled(w, IDC_PROXY_ADDRESS); }, "the custom proxy boxes are enabled", WINDOW_TIMEOUT);
        setText(w, IDC_PROXY_PORT, L"3128");
        click(w, IDOK);
        MessageBoxSeen box = waitForMessageBox(wide(ERROR_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_EQ(box.text, wide(PROXY_ADDRESS_MESSAGE));
        screenshotAs(box.window, "settings-address-message");
        answer(box, IDOK, WINDOW_TIMEOUT);
        setText(w, IDC_PROXY_ADDRESS, L"proxy.example");
        closeWindow(w);
    });
    EXPECT_EQ(result, Tovra::UI::Result::Cancel);
    EXPECT_TRUE(storedValues().empty());
}

} // namespace
} // namespace QuorvexTest

// The login dialog as a real window: what the user sees after each entry, the messages for bad
// entries, and what is remembered (never the password).
#include "CLoginDlg.h"
#include "WindowCases.h"
#include "WindowTestSupport.h"
#include "resource.h"

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

using namespace WindowCases;

using LoginWindowTest = WindowTest;

// The Connect command as it arrives from a click, posted whether or not the button is enabled.
void connectAnyway(HWND dialog)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(item(dialog, IDOK)));
}

TEST_F(LoginWindowTest, ConnectFollowsTheEntriesAndBadEntriesGetTheirMessages)
{
    CLoginDlg dlg("ssh", "device.example", "", "ssh.exe", ALL, 0);
    // Different on each run, so the final search of the stored values cannot find the password by
    // chance.
    const std::string password = "pw-" + std::to_string(::GetTickCount64());
    const Tovra::UI::Result result = runDriven(dlg, wide(SSH_LOGIN_CAPTION), [&](HWND w) {
        EXPECT_EQ(itemText(w, IDC_CONNECTING_TO), L"Connecting to device.example.");
        EXPECT_EQ(itemText(w, IDC_OPTIONS_HINT), L"These command-line options will be passed to ssh.exe.");
        EXPECT_TRUE(isVisible(w, IDC_OPTIONS_HINT));
        EXPECT_TRUE(isEnabled(w, IDC_USERNAME));
        EXPECT_TRUE(isEnabled(w, IDC_PASSWORD));
        EXPECT_FALSE(isEnabled(w, IDC_LOCAL_PORT_NUMBER));
        EXPECT_FALSE(isEnabled(w, IDC_LOCAL_ADDRESS));
        EXPECT_FALSE(isEnabled(w, IDOK)) << "no credentials yet";
        // With no user name given, typing starts in the user name box.
        EXPECT_EQ(focusedControl(w), item(w, IDC_USERNAME));
        EXPECT_EQ(::GetForegroundWindow(), w) << "the window comes to the front to take the typing";
        EXPECT_NE(::SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0) << "the task bar shows the program's icon";
        screenshotAs(w, "login-empty");

        setText(w, IDC_USERNAME, L"alice");
        EXPECT_FALSE(isEnabled(w, IDOK)) << "no password yet";
        setText(w, IDC_PASSWORD, wide(password));
        EXPECT_TRUE(isEnabled(w, IDOK));
        // The box holds the text even though it shows it masked.
        EXPECT_NE(itemText(w, IDC_PASSWORD), L"") << "the box holds the text, shown masked";

        click(w, IDC_USE_LOCAL_PORT);
        // The port box is enabled in response to the click's message, so the test waits instead of
        // checking at once.
        waitUntil([&] { return isEnabled(w, IDC_LOCAL_PORT_NUMBER); }, "the port box is enabled", WINDOW_TIMEOUT);
        EXPECT_TRUE(isChecked(w, IDC_USE_LOCAL_PORT));
        EXPECT_TRUE(isEnabled(w, IDC_LOCAL_PORT_NUMBER));
        EXPECT_FALSE(isEnabled(w, IDOK)) << "a ticked port needs a number";
        // Typed as keystrokes so that the box's digits-only filter acts on them.
        typeChars(w, IDC_LOCAL_PORT_NUMBER, wide(LOCAL_PORT_TYPING.keys));
        EXPECT_EQ(itemText(w, IDC_LOCAL_PORT_NUMBER), wide(LOCAL_PORT_TYPING.shown)) << "the digits-only box refuses letters";
        // The loop leaves the last bad port in the box, and that is the port the forced Connect
        // below is checked against.
        for (const char* bad : BAD_PORTS) {
            setText(w, IDC_LOCAL_PORT_NUMBER, wide(bad));
            EXPECT_FALSE(isEnabled(w, IDOK)) << "port " << bad;
        }
        // Enter does not reach a disabled Connect button. Should a click reach it anyway (an
        // automation tool sends the command), the port is refused with its message and the
        // dialog stays.
        pressKey(w, VK_RETURN);
        connectAnyway(w);
        // Only message boxes of this process are searched.
        MessageBoxSeen box = waitForMessageBox(wide(ERROR_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_EQ(box.text, wide(LOCAL_PORT_MESSAGE));
        EXPECT_TRUE(box.hasIcon);
        EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
        // The message is owned by the login dialog.
        EXPECT_EQ(::GetWindow(box.window, GW_OWNER), w);
        screenshotAs(box.window, "login-port-message");
        answer(box, IDOK, WINDOW_TIMEOUT);
        // A valid port brings Connect back.
        setText(w, IDC_LOCAL_PORT_NUMBER, L"2222");
        EXPECT_TRUE(isEnabled(w, IDOK));

        click(w, IDC_USE_LOCAL_ADDRESS);
        waitUntil([&] { return isEnabled(w, IDC_LOCAL_ADDRESS); }, "the address box is enabled", WINDOW_TIMEOUT);
        EXPECT_TRUE(isChecked(w, IDC_USE_LOCAL_ADDRESS));
        for (const char* bad : BAD_ADDRESSES) {
            setText(w, IDC_LOCAL_ADDRESS, wide(bad));
            EXPECT_FALSE(isEnabled(w, IDOK)) << "address " << bad;
        }
        // Connect is forced again, now with a bad address in the box.
        connectAnyway(w);
        box = waitForMessageBox(wide(ERROR_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_EQ(box.text, wide(ADDRESS_MESSAGE));
        answer(box, IDOK, WINDOW_TIMEOUT);
        // Neither refusal stored a value.
        EXPECT_EQ(storedValues(), std::vector<std::string>{}) << "bad entries store nothing";

        // Emptied first, so the shown text comes only from the keys typed.
        setText(w, IDC_LOCAL_ADDRESS, L"");
        typeChars(w, IDC_LOCAL_ADDRESS, wide(LOCAL_ADDRESS_TYPING.keys));
        EXPECT_EQ(itemText(w, IDC_LOCAL_ADDRESS), wide(LOCAL_ADDRESS_TYPING.shown)) << "typed letters become capitals";
        // An IPv6 loopback address is accepted.
        setText(w, IDC_LOCAL_ADDRESS, L"::1");
        setText(w, IDC_LOGIN, L"root");
        setText(w, IDC_OPTIONS, L"-v");
        EXPECT_TRUE(isEnabled(w, IDOK));
        screenshotAs(w, "login-filled");
        // Clicking the enabled Connect ends the run with OK.
        click(w, IDOK);
    });
    ASSERT_EQ(result, Tovra::UI::Result::OK);
    EXPECT_EQ(dlg.username(), "alice");
    EXPECT_EQ(dlg.password(), password);
    EXPECT_EQ(dlg.login(), "root");
    EXPECT_EQ(dlg.options(), "-v");
    EXPECT_EQ(dlg.localPort(), 2222);
    EXPECT_TRUE(dlg.useLocalAddress());
    EXPECT_EQ(dlg.localAddress().toString(), "::1");
    const std::vector<std::string> stored = storedValues();
    // Four values are stored in all, and none of them contains the password.
    EXPECT_EQ(stored.size(), 4u) << ::testing::PrintToString(stored);
    for (const std::string& value : stored) EXPECT_EQ(value.find(password), std::string::npos) << value;
}

TEST_F(LoginWindowTest, ALinkThatNamesTheUserStartsTypingInThePassword)
{
    // Here the third argument names a user, and the test expects typing to start in the password
    // box instead.
    CLoginDlg dlg("ssh", "device.example", "demo", "ssh.exe", ALL, 0);
    runDriven(dlg, wide(SSH_LOGIN_CAPTION), [&](HWND w) {
        EXPECT_EQ(focusedControl(w), item(w, IDC_PASSWORD));
        screenshotAs(w, "login-link-with-user");
        // Escape closes the dialog; the result is not checked.
        pressKey(w, VK_ESCAPE);
    });
}

TEST_F(LoginWindowTest, ATokenLinkDisablesTheCredentialsAndRemembersPerDeviceAndProgram)
{
    {
        // Kept in its own block so that this dialog is gone before the next one opens.
        CLoginDlg first("vnc", "host.example", "bob", "vncviewer.exe", TOKEN, 0);
        runDriven(first, wide(VNC_LOGIN_CAPTION), [&](HWND w) {
            // The user name and password are disabled, so focus goes to the login box, the first
            // one that is enabled.
            EXPECT_EQ(focusedControl(w), item(w, IDC_LOGIN)) << "the first box that takes input";
            EXPECT_EQ(itemText(w, IDC_USERNAME), L"bob");
            EXPECT_FALSE(isEnabled(w, IDC_USERNAME));
            EXPECT_FALSE(isEnabled(w, IDC_PASSWORD));
            EXPECT_TRUE(isEnabled(w, IDOK)) << "a token needs no credentials";
            click(w, IDC_USE_LOCAL_PORT);
            waitUntil([&] { return isEnabled(w, IDC_LOCAL_PORT_NUMBER); }, "the port box is enabled", WINDOW_TIMEOUT);
            setText(w, IDC_LOCAL_PORT_NUMBER, L"5901");
            click(w, IDOK);
        });
        EXPECT_EQ(first.localPort(), 5901);
    }
    // Same device and same program: the port entered before comes back ticked and filled in.
    CLoginDlg again("vnc", "host.example", "bob", "vncviewer.exe", TOKEN, 0);
    runDriven(again, wide(VNC_LOGIN_CAPTION), [&](HWND w) {
        EXPECT_TRUE(isChecked(w, IDC_USE_LOCAL_PORT));
        EXPECT_EQ(itemText(w, IDC_LOCAL_PORT_NUMBER), L"5901");
        pressKey(w, VK_ESCAPE);
    });
    // Same device with a different program: nothing comes back.
    CLoginDlg otherProgram("vnc", "host.example", "bob", "tvnviewer.exe", TOKEN, 0);
    runDriven(otherProgram, wide(VNC_LOGIN_CAPTION), [&](HWND w) {
        EXPECT_FALSE(isChecked(w, IDC_USE_LOCAL_PORT));
        EXPECT_EQ(itemText(w, IDC_LOCAL_PORT_NUMBER), L"");
        pressKey(w, VK_ESCAPE);
    });
}

TEST_F(LoginWindowTest, ALongServerKeepsItsEndAndASharedAddressIsConfirmedWithNoAsDefault)
{
    CLoginDlg dlg("ssh", LONG_SERVER, "", "ssh.exe", TOKEN, 0);
    const Tovra::UI::Result result = runDriven(dlg, wide(SSH_LOGIN_CAPTION), [&](HWND w) {
        const std::wstring shown = itemText(w, IDC_CONNECTING_TO);
        // A long name is shortened at its start, so that its end and the closing full stop stay
        // shown.
        EXPECT_TRUE(shown.ends_with(wide(LONG_SERVER_END) + L".")) << "the end tells servers apart";
        click(w, IDC_USE_LOCAL_ADDRESS);
        waitUntil([&] { return isEnabled(w, IDC_LOCAL_ADDRESS); }, "the address box is enabled", WINDOW_TIMEOUT);
        // An address open to all interfaces makes Connect ask before going on.
        setText(w, IDC_LOCAL_ADDRESS, L"0.0.0.0");
        screenshotAs(w, "login-long-server");
        click(w, IDOK);
        MessageBoxSeen box = waitForMessageBox(wide(WARNING_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
        screenshotAs(box.window, "login-shared-address");
        // Enter without reading takes the default, which must be No.
        pressKey(box.window, VK_RETURN);
        waitUntilGone(box.window, WINDOW_TIMEOUT);
        // The dialog is still shown after the No.
        EXPECT_TRUE(::IsWindowVisible(w)) << "No keeps the dialog open";
        pressKey(w, VK_ESCAPE);
    });
    EXPECT_EQ(result, Tovra::UI::Result::Cancel);
    // Nothing was stored, since the dialog ended with Escape after the No.
    EXPECT_EQ(storedValues(), std::vector<std::string>{}) << "nothing is remembered after No";
}

} // namespace
} // namespace QuorvexTest

// Linux only: the login dialog as a real GTK window: what the user sees after each entry, the
// messages for bad entries, and what is remembered (never the password).
#include "CLoginDlg.h"
#include "GtkWindowTestSupport.h"
#include "WindowCases.h"
#include "resource.h"

#include <gdk/gdkkeysyms.h>

#include <random>

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

using namespace WindowCases;
using LoginWindowTest = GtkWindowTest;

TEST_F(LoginWindowTest, ConnectFollowsTheEntriesAndBadEntriesGetTheirMessages)
{
    // The user name is empty, so the dialog opens with focus in the user name box.
    CLoginDlg dlg("ssh", "device.example", "", "/usr/bin/ssh", ALL, 0);
    // The password changes with each run, so the final search of the stored values looks for a
    // text that only this run typed.
    const std::string password = "pw-" + std::to_string(std::random_device{}());
    answerBox(Result::OK, "login-port-message");
    answerBox(Result::OK);
    const Result result = run(dlg, [&] {
        EXPECT_EQ(caption(), SSH_LOGIN_CAPTION);
        EXPECT_EQ(shown(IDC_CONNECTING_TO), "Connecting to device.example.");
        EXPECT_EQ(shown(IDC_OPTIONS_HINT), "These command-line options will be passed to /usr/bin/ssh.");
        EXPECT_TRUE(visible(IDC_OPTIONS_HINT));
        EXPECT_TRUE(enabled(IDC_USERNAME));
        EXPECT_TRUE(enabled(IDC_PASSWORD));
        EXPECT_FALSE(enabled(IDC_LOCAL_PORT_NUMBER));
        EXPECT_FALSE(enabled(IDC_LOCAL_ADDRESS));
        EXPECT_FALSE(enabled(OK_BUTTON)) << "no credentials yet";
        EXPECT_EQ(driver.focus(), IDC_USERNAME);
        // runUntil keeps checking until the window is active or DISPLAY_TIMEOUT runs out.
        EXPECT_TRUE(GtkTesting::runUntil([] { return gtk_window_is_active(GTK_WINDOW(window().window)); }, DISPLAY_TIMEOUT))
            << "the window comes to the front to take the typing";
        EXPECT_EQ(driver.icon(), IDR_MAINFRAME) << "the task bar shows the program's icon";
        screenshot("login-empty");

        driver.type(IDC_USERNAME, "alice");
        EXPECT_FALSE(enabled(OK_BUTTON)) << "no password yet";
        driver.type(IDC_PASSWORD, password);
        EXPECT_TRUE(enabled(OK_BUTTON));
        EXPECT_EQ(shown(IDC_PASSWORD), password) << "the box holds the text";
        EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(widget(IDC_PASSWORD)))) << "and shows it masked";

        driver.click(IDC_USE_LOCAL_PORT);
        EXPECT_TRUE(checked(IDC_USE_LOCAL_PORT));
        EXPECT_TRUE(enabled(IDC_LOCAL_PORT_NUMBER));
        EXPECT_FALSE(enabled(OK_BUTTON)) << "a ticked port needs a number";
        // LOCAL_PORT_TYPING pairs the keys typed with the text the box should end up showing.
        driver.type(IDC_LOCAL_PORT_NUMBER, LOCAL_PORT_TYPING.keys);
        EXPECT_EQ(shown(IDC_LOCAL_PORT_NUMBER), LOCAL_PORT_TYPING.shown) << "the digits-only box refuses letters";
        // What typing cannot put in, a stored value can (it is shown as stored): the rule refuses it.
        for (const char* bad : BAD_PORTS) {
            // This writes through the backend and skips the typing filter, so values the keys
            // could never produce still reach the port rule.
            GtkTesting::backend().setControlText(*window().dialog, IDC_LOCAL_PORT_NUMBER, bad);
            EXPECT_FALSE(enabled(OK_BUTTON)) << "port " << bad;
        }
        // Enter does not reach a disabled Connect button. Should the command arrive anyway, the
        // port is refused with its message and the dialog stays.
        driver.enter();
        // Enter on a disabled Connect neither ends the dialog nor shows a box, which the empty
        // boxesMet confirms.
        EXPECT_FALSE(ended());
        EXPECT_TRUE(boxesMet().empty());
        // The command arrives despite the disabled button. The last bad port then brings up the
        // first message box, which takes the first queued OK.
        sendCommand(OK_BUTTON);
        EXPECT_FALSE(ended());
        driver.type(IDC_LOCAL_PORT_NUMBER, "2222");
        EXPECT_TRUE(enabled(OK_BUTTON));

        driver.click(IDC_USE_LOCAL_ADDRESS);
        EXPECT_TRUE(checked(IDC_USE_LOCAL_ADDRESS));
        EXPECT_TRUE(enabled(IDC_LOCAL_ADDRESS));
        for (const char* bad : BAD_ADDRESSES) {
            // The last bad address stays in the box, so the sendCommand below raises the second
            // message box.
            driver.type(IDC_LOCAL_ADDRESS, bad);
            EXPECT_FALSE(enabled(OK_BUTTON)) << "address " << bad;
        }
        sendCommand(OK_BUTTON);
        EXPECT_FALSE(ended());
        EXPECT_EQ(storedValues(), std::vector<std::string>{}) << "bad entries store nothing";

        driver.type(IDC_LOCAL_ADDRESS, LOCAL_ADDRESS_TYPING.keys);
        EXPECT_EQ(shown(IDC_LOCAL_ADDRESS), LOCAL_ADDRESS_TYPING.shown) << "typed letters become capitals";
        driver.type(IDC_LOCAL_ADDRESS, "::1");
        driver.type(IDC_LOGIN, "root");
        driver.type(IDC_OPTIONS, "-v");
        EXPECT_TRUE(enabled(OK_BUTTON));
        screenshot("login-filled");
        driver.click(OK_BUTTON);
    });
    ASSERT_EQ(result, Result::OK);
    const std::vector<BoxMet> boxes = boxesMet();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& [box, message] : {std::pair{boxes[0], LOCAL_PORT_MESSAGE}, std::pair{boxes[1], ADDRESS_MESSAGE}}) {
        EXPECT_EQ(box.seen, (Testing::MessageBoxSeen{message, ERROR_CAPTION, MessageIcon::Error, MessageButtons::OK}));
        EXPECT_EQ(box.owner, SSH_LOGIN_CAPTION);
        EXPECT_EQ(box.picture, "dialog-error");
        EXPECT_EQ(box.enterAnswers, Result::OK);
    }
    EXPECT_EQ(dlg.username(), "alice");
    EXPECT_EQ(dlg.password(), password);
    EXPECT_EQ(dlg.login(), "root");
    EXPECT_EQ(dlg.options(), "-v");
    EXPECT_EQ(dlg.localPort(), 2222);
    EXPECT_TRUE(dlg.useLocalAddress());
    EXPECT_EQ(dlg.localAddress().toString(), "::1");
    const std::vector<std::string> stored = storedValues();
    // After OK exactly four values are stored. The loop below checks, by substring search, that
    // none of them contains the password.
    EXPECT_EQ(stored.size(), 4u) << ::testing::PrintToString(stored);
    for (const std::string& value : stored) EXPECT_EQ(value.find(password), std::string::npos) << value;
}

TEST_F(LoginWindowTest, ALinkThatNamesTheUserStartsTypingInThePassword)
{
    // A link that supplies the user name "demo" moves the starting focus to the password box.
    CLoginDlg dlg("ssh", "device.example", "demo", "/usr/bin/ssh", ALL, 0);
    const Result result = run(dlg, [&] {
        EXPECT_EQ(driver.focus(), IDC_PASSWORD);
        EXPECT_EQ(shown(IDC_USERNAME), "demo");
        screenshot("login-link-with-user");
        // Escape cancels the dialog, so run returns Cancel.
        driver.escape();
    });
    EXPECT_EQ(result, Result::Cancel);
}

TEST_F(LoginWindowTest, ATokenLinkDisablesTheCredentialsAndRemembersPerDeviceAndProgram)
{
    CLoginDlg first("vnc", "host.example", "bob", "/usr/bin/vncviewer", TOKEN, 0);
    run(first, [&] {
        EXPECT_EQ(caption(), VNC_LOGIN_CAPTION);
        EXPECT_EQ(driver.focus(), IDC_LOGIN) << "the first box that takes input";
        EXPECT_EQ(shown(IDC_USERNAME), "bob");
        EXPECT_FALSE(enabled(IDC_USERNAME));
        EXPECT_FALSE(enabled(IDC_PASSWORD));
        EXPECT_TRUE(enabled(OK_BUTTON)) << "a token needs no credentials";
        screenshot("login-token");
        driver.click(IDC_USE_LOCAL_PORT);
        driver.type(IDC_LOCAL_PORT_NUMBER, "5901");
        // Enter ends the dialog with OK, because a token link needs no credentials and 5901 is a
        // valid port.
        driver.enter();
    });
    EXPECT_EQ(first.localPort(), 5901);
    // These are the same protocol, device, user and program, so the stored port and its tick come
    // back.
    CLoginDlg again("vnc", "host.example", "bob", "/usr/bin/vncviewer", TOKEN, 0);
    run(again, [&] {
        EXPECT_TRUE(checked(IDC_USE_LOCAL_PORT));
        EXPECT_EQ(shown(IDC_LOCAL_PORT_NUMBER), "5901");
        driver.escape();
    });
    // Only the program path differs, and nothing is recalled: the remembered values are kept per
    // program as well as per device.
    CLoginDlg otherProgram("vnc", "host.example", "bob", "/usr/bin/tvnviewer", TOKEN, 0);
    run(otherProgram, [&] {
        EXPECT_FALSE(checked(IDC_USE_LOCAL_PORT));
        EXPECT_EQ(shown(IDC_LOCAL_PORT_NUMBER), "");
        driver.escape();
    });
}

TEST_F(LoginWindowTest, ALongServerKeepsItsEndAndASharedAddressIsConfirmedWithNoAsDefault)
{
    CLoginDlg dlg("ssh", LONG_SERVER, "", "/usr/bin/ssh", TOKEN, 0);
    // nullopt means the user closes the question without choosing a button; the box is still
    // photographed.
    answerBox(std::nullopt, "login-shared-address");
    const Result result = run(dlg, [&] {
        EXPECT_TRUE(shown(IDC_CONNECTING_TO).ends_with(std::string(LONG_SERVER_END) + ".")) << "the end tells servers apart";
        EXPECT_TRUE(wholeTextShown(IDC_CONNECTING_TO)) << "nor does the window cut it off";
        driver.click(IDC_USE_LOCAL_ADDRESS);
        driver.type(IDC_LOCAL_ADDRESS, "0.0.0.0");
        screenshot("login-long-server");
        driver.click(OK_BUTTON);
        EXPECT_FALSE(ended()) << "closing the question is not a Yes";
        driver.escape();
    });
    EXPECT_EQ(result, Result::Cancel);
    const std::vector<BoxMet> boxes = boxesMet();
    ASSERT_EQ(boxes.size(), 1u);
    // Enter without reading takes the default, which must be No.
    EXPECT_EQ(boxes[0].seen.buttons, MessageButtons::YesNoDefaultNo);
    // With No as the default, Enter answers No even though nothing is focused on Yes.
    EXPECT_EQ(boxes[0].enterAnswers, Result::No);
    EXPECT_EQ(boxes[0].seen.caption, WARNING_CAPTION);
    EXPECT_EQ(boxes[0].seen.icon, MessageIcon::Warning);
    EXPECT_NE(boxes[0].seen.text.find("every network address of this computer (0.0.0.0)"), std::string::npos)
        << boxes[0].seen.text;
    EXPECT_EQ(boxes[0].owner, SSH_LOGIN_CAPTION);
    // The question was closed, not answered Yes, so the cancelled dialog stored nothing.
    EXPECT_EQ(storedValues(), std::vector<std::string>{}) << "nothing is remembered without a Yes";
}

} // namespace
} // namespace QuorvexTest

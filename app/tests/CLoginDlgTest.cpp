/*
 * Drives CLoginDlg through scripted dialog sessions. The tests check what the dialog shows, which
 * controls it enables, what its accessors return after doModal and what it writes to the settings
 * store. Each test registers a script with ui->onDialog for IDD_LOGIN before calling doModal. The
 * script runs while the dialog is open, reads and edits controls, then usually ends it with enter
 * or escape. Remembered entries are seeded and read through connectionKey, which keys each entry
 * by host, program and entry name, so dialogs created later in one test see what earlier ones
 * stored.
 */
#include "CLoginDlg.h"
#include "DialogTestSupport.h"
#include "resource.h"

using namespace Tovra::UI;

namespace {

// Flag mask with every input enabled: user name, password, login and options.
constexpr int ALL = CLoginDlg::ENABLE_USERNAME | CLoginDlg::ENABLE_PASSWORD | CLoginDlg::ENABLE_LOGIN |
                    CLoginDlg::ENABLE_OPTIONS;
// Flag mask for a link with a token: only login and options take input, so the user name and
// password boxes stay disabled and Connect needs no credentials.
constexpr int TOKEN = CLoginDlg::ENABLE_LOGIN | CLoginDlg::ENABLE_OPTIONS;

class CLoginDlgTest : public DialogTest::Fixture {
protected:
    // Reads one remembered entry for a host and program. The default "<absent>" lets a test tell a
    // missing entry apart from one stored as an empty string.
    std::string stored(const std::string& host, const std::string& program, const std::string& name)
    {
        return settings()->getString(Quorvex::connectionKey(host, program, name), "<absent>");
    }
    // Seeds a remembered entry under the same key the dialog reads, so the next dialog for that
    // host and program starts with it.
    void store(const std::string& host, const std::string& program, const std::string& name, const std::string& value)
    {
        settings()->setString(Quorvex::connectionKey(host, program, name), value);
    }
};

TEST_F(CLoginDlgTest, TokenLinkNeedsNoCredentialsAndShowsWhereItConnects)
{
    // Constructor arguments in the order used here: application, host, user name, client program,
    // enable flags and the link's local port.
    CLoginDlg dlg("ssh", "h1.a.b", "alice", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        EXPECT_EQ(d.caption(), "Quorvan SSH Connection");
        EXPECT_EQ(d.text(IDC_CONNECTING_TO), "Connecting to h1.a.b.");
        EXPECT_EQ(d.text(IDC_USERNAME), "alice");
        EXPECT_EQ(d.text(IDC_OPTIONS_HINT), "These command-line options will be passed to ssh.exe.");
        EXPECT_TRUE(d.visible(IDC_OPTIONS_HINT));
        EXPECT_FALSE(d.enabled(IDC_USERNAME));
        EXPECT_FALSE(d.enabled(IDC_PASSWORD));
        EXPECT_TRUE(d.enabled(IDC_LOGIN));
        EXPECT_TRUE(d.enabled(IDC_OPTIONS));
        EXPECT_FALSE(d.checked(IDC_USE_LOCAL_PORT));
        EXPECT_FALSE(d.enabled(IDC_LOCAL_PORT_NUMBER));
        EXPECT_FALSE(d.enabled(IDC_LOCAL_ADDRESS));
        EXPECT_TRUE(d.enabled(OK_BUTTON));
        // Only the enabled boxes are typed into; the disabled user name keeps the constructor's
        // value, as username() shows afterwards.
        d.type(IDC_LOGIN, "root");
        d.type(IDC_OPTIONS, "-A -v");
        d.enter();
    });
    ASSERT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(dlg.username(), "alice");
    EXPECT_EQ(dlg.password(), "");
    EXPECT_EQ(dlg.login(), "root");
    EXPECT_EQ(dlg.options(), "-A -v");
    EXPECT_EQ(dlg.localPort(), 0);
    EXPECT_FALSE(dlg.useLocalAddress());
    // Login and options are stored for this host and program because TOKEN enables both.
    EXPECT_EQ(stored("h1.a.b", "ssh.exe", "login"), "root");
    EXPECT_EQ(stored("h1.a.b", "ssh.exe", "options"), "-A -v");
    // Nothing was stored and no port is used: nothing changed, nothing written.
    EXPECT_EQ(stored("h1.a.b", "ssh.exe", "port"), "<absent>");
}

TEST_F(CLoginDlgTest, WithoutTokenConnectWaitsForUserAndPasswordWhichIsNeverStored)
{
    // An empty user name with ALL leaves both credential boxes empty, so Connect starts disabled.
    CLoginDlg dlg("sftp", "dev", "", "sftp.exe", ALL, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        EXPECT_EQ(d.caption(), "Quorvan SFTP Connection");
        EXPECT_FALSE(d.enabled(OK_BUTTON));
        d.type(IDC_USERNAME, "bob");
        EXPECT_FALSE(d.enabled(OK_BUTTON));
        d.enter(); // the disabled default button swallows it
        EXPECT_FALSE(d.ended());
        d.type(IDC_PASSWORD, "pa55-secret");
        EXPECT_TRUE(d.enabled(OK_BUTTON));
        // Clearing a required box disables Connect again, so the rule is rechecked on each edit
        // and not only once both boxes are filled.
        d.type(IDC_USERNAME, "");
        EXPECT_FALSE(d.enabled(OK_BUTTON));
        // Connect reached by other means does nothing while a required box is empty.
        d.dialog().OnOK();
        EXPECT_FALSE(d.ended());
        d.type(IDC_USERNAME, "bob");
        d.type(IDC_LOGIN, "bob-login");
        d.enter();
    });
    ASSERT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(dlg.username(), "bob");
    EXPECT_EQ(dlg.password(), "pa55-secret");
    // Dumps every value under the settings key as one text, so the search covers all entries and
    // not only the known names.
    const std::string everything = DialogTest::dumpKey(Quorvex::settingsKey);
    EXPECT_NE(everything.find("login=bob-login"), std::string::npos) << everything;
    // password() returns the password, but it must appear nowhere in the stored settings.
    EXPECT_EQ(everything.find("pa55-secret"), std::string::npos) << everything;
    EXPECT_TRUE(ui->messageBoxes().empty());
}

TEST_F(CLoginDlgTest, RememberedPortBelongsToHostAndProgram)
{
    // Seeded for h1.a.b with ssh.exe; the second dialog uses the same host with another program,
    // so the program is part of the key.
    store("h1.a.b", "ssh.exe", "port", "2222");
    store("h1.a.b", "ssh.exe", "login", "admin");
    store("h1.a.b", "ssh.exe", "ipAddress", "::1");
    CLoginDlg same("ssh", "h1.a.b", "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        // A remembered nonzero port ticks the port box and fills in the number; a remembered
        // address does the same for the address box.
        EXPECT_TRUE(d.checked(IDC_USE_LOCAL_PORT));
        EXPECT_TRUE(d.enabled(IDC_LOCAL_PORT_NUMBER));
        EXPECT_EQ(d.text(IDC_LOCAL_PORT_NUMBER), "2222");
        EXPECT_EQ(d.text(IDC_LOGIN), "admin");
        EXPECT_TRUE(d.checked(IDC_USE_LOCAL_ADDRESS));
        EXPECT_EQ(d.text(IDC_LOCAL_ADDRESS), "::1");
        d.enter();
    });
    ASSERT_EQ(same.doModal(), Result::OK);
    EXPECT_EQ(same.localPort(), 2222);
    ASSERT_TRUE(same.useLocalAddress());
    EXPECT_EQ(same.localAddress().toString(), "::1");

    // Same host with another program: none of the remembered values apply.
    CLoginDlg other("ssh", "h1.a.b", "", "putty.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        EXPECT_FALSE(d.checked(IDC_USE_LOCAL_PORT));
        EXPECT_EQ(d.text(IDC_LOCAL_PORT_NUMBER), "");
        EXPECT_EQ(d.text(IDC_LOGIN), "");
        EXPECT_FALSE(d.checked(IDC_USE_LOCAL_ADDRESS));
        d.escape();
    });
    // Cancel writes nothing, not even an empty port entry for the new program.
    EXPECT_EQ(other.doModal(), Result::Cancel);
    EXPECT_EQ(stored("h1.a.b", "putty.exe", "port"), "<absent>");
}

TEST_F(CLoginDlgTest, UntickingThePortStoresZeroOrKeepsTheLinksPort)
{
    // First case: port 2222 is remembered and the link gives none (last argument 0). Unticking
    // gives localPort() 0 and overwrites the stored 2222 with "0".
    store("h", "ssh.exe", "port", "2222");
    CLoginDlg noLinkPort("ssh", "h", "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        d.click(IDC_USE_LOCAL_PORT);
        EXPECT_FALSE(d.enabled(IDC_LOCAL_PORT_NUMBER));
        d.enter();
    });
    ASSERT_EQ(noLinkPort.doModal(), Result::OK);
    EXPECT_EQ(noLinkPort.localPort(), 0);
    EXPECT_EQ(stored("h", "ssh.exe", "port"), "0");

    // Second case: the link supplies 5000, which fills the port box even though the store now
    // holds 0. After the click, localPort() is 5000 and 5000 is stored.
    CLoginDlg linkPort("ssh", "h", "", "ssh.exe", TOKEN, 5000);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        EXPECT_EQ(d.text(IDC_LOCAL_PORT_NUMBER), "5000");
        d.click(IDC_USE_LOCAL_PORT);
        d.enter();
    });
    ASSERT_EQ(linkPort.doModal(), Result::OK);
    EXPECT_EQ(linkPort.localPort(), 5000);
    EXPECT_EQ(stored("h", "ssh.exe", "port"), "5000");
}

TEST_F(CLoginDlgTest, InvalidPortOrAddressDisablesConnect)
{
    // Each case ticks one check box, types into the box it guards and states whether that text
    // counts as valid.
    struct Case {
        int check, box;
        const char* text;
        bool valid;
    };
    // Ports pass only in 1 to 65535, so 0, 65536 and an empty box fail. Addresses must be IPv4 or
    // IPv6 literals, so five dotted parts, blanks and a host name fail.
    const Case cases[] = {
        {IDC_USE_LOCAL_PORT, IDC_LOCAL_PORT_NUMBER, "0", false},
        {IDC_USE_LOCAL_PORT, IDC_LOCAL_PORT_NUMBER, "65536", false},
        {IDC_USE_LOCAL_PORT, IDC_LOCAL_PORT_NUMBER, "", false},
        {IDC_USE_LOCAL_PORT, IDC_LOCAL_PORT_NUMBER, "65535", true},
        {IDC_USE_LOCAL_PORT, IDC_LOCAL_PORT_NUMBER, "1", true},
        {IDC_USE_LOCAL_ADDRESS, IDC_LOCAL_ADDRESS, "1.2.3.4.5", false},
        {IDC_USE_LOCAL_ADDRESS, IDC_LOCAL_ADDRESS, "", false},
        {IDC_USE_LOCAL_ADDRESS, IDC_LOCAL_ADDRESS, "  ", false},
        {IDC_USE_LOCAL_ADDRESS, IDC_LOCAL_ADDRESS, "host.example", false},
        {IDC_USE_LOCAL_ADDRESS, IDC_LOCAL_ADDRESS, "127.0.0.2", true},
        {IDC_USE_LOCAL_ADDRESS, IDC_LOCAL_ADDRESS, "fe80::1", true},
    };
    // A fresh dialog per case, so a box ticked in one case cannot affect the next.
    for (const auto& c : cases) {
        CLoginDlg dlg("ssh", "h", "", "ssh.exe", TOKEN, 0);
        // Captures c by reference; this is sound because the script runs inside doModal below,
        // while c is still in scope.
        ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) {
            d.click(c.check);
            d.type(c.box, c.text);
            EXPECT_EQ(d.enabled(OK_BUTTON), c.valid) << c.text;
            // Unticking takes the box out of the rule.
            d.click(c.check);
            EXPECT_TRUE(d.enabled(OK_BUTTON)) << c.text;
            d.escape();
        });
        dlg.doModal();
    }
}

TEST_F(CLoginDlgTest, ConnectReachedWithAnInvalidEntryExplainsAndStoresNothing)
{
    // OnOK is called directly, bypassing the disabled button, so the checks done on Connect are
    // reached.
    CLoginDlg dlg("ssh", "h", "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        d.type(IDC_LOGIN, "someone");
        d.click(IDC_USE_LOCAL_PORT);
        d.type(IDC_LOCAL_PORT_NUMBER, "70000");
        // 70000 is above 65535, so the first error box appears and the dialog stays open.
        d.dialog().OnOK();
        EXPECT_FALSE(d.ended());
        d.type(IDC_LOCAL_PORT_NUMBER, "2200");
        d.click(IDC_USE_LOCAL_ADDRESS);
        d.type(IDC_LOCAL_ADDRESS, "300.1.1.1");
        d.dialog().OnOK();
        EXPECT_FALSE(d.ended());
        d.escape();
    });
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
    const auto& boxes = ui->messageBoxes();
    // Exactly two boxes, one for each rejected Connect, both owned by the login dialog.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Please specify a valid local port number in range 1 - 65535.");
    EXPECT_EQ(boxes[1].text, "Please specify a valid IPv4 or IPv6 address (e.g. \"127.0.0.1\" or \"::1\"");
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_EQ(box.ownerTemplateId, IDD_LOGIN);
    }
    // Rejected attempts write nothing, not even the login typed before them.
    EXPECT_EQ(stored("h", "ssh.exe", "login"), "<absent>");
    EXPECT_EQ(stored("h", "ssh.exe", "port"), "<absent>");
}

TEST_F(CLoginDlgTest, AddressIsRememberedAndClearedWhenUnticked)
{
    // Flags 0: login and options are disabled and the options hint is hidden, yet the local
    // address fields still take input.
    CLoginDlg first("rdp", "h", "", "mstsc.exe", 0, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        EXPECT_FALSE(d.visible(IDC_OPTIONS_HINT));
        EXPECT_FALSE(d.enabled(IDC_LOGIN));
        EXPECT_FALSE(d.enabled(IDC_OPTIONS));
        d.click(IDC_USE_LOCAL_ADDRESS);
        d.type(IDC_LOCAL_ADDRESS, "::1");
        d.enter();
    });
    ASSERT_EQ(first.doModal(), Result::OK);
    EXPECT_EQ(first.localAddress().toString(), "::1");
    EXPECT_EQ(stored("h", "mstsc.exe", "ipAddress"), "::1");
    // Login and options apply to neither flag here: nothing of them is stored.
    EXPECT_EQ(stored("h", "mstsc.exe", "login"), "<absent>");
    EXPECT_EQ(stored("h", "mstsc.exe", "options"), "<absent>");

    // A second dialog for the same host and program starts with the address box ticked from the
    // first run.
    CLoginDlg second("rdp", "h", "", "mstsc.exe", 0, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        EXPECT_TRUE(d.checked(IDC_USE_LOCAL_ADDRESS));
        d.click(IDC_USE_LOCAL_ADDRESS);
        d.enter();
    });
    ASSERT_EQ(second.doModal(), Result::OK);
    EXPECT_FALSE(second.useLocalAddress());
    // Unticking stores an empty address rather than removing the entry; stored() tells the two
    // apart through "<absent>".
    EXPECT_EQ(stored("h", "mstsc.exe", "ipAddress"), "");
}

TEST_F(CLoginDlgTest, CaptionNamesTheApplicationInCapitals)
{
    // The application name is upper-cased into the caption, so "sSh2" gives SSH2, and an empty
    // name leaves the word out.
    const std::pair<const char*, const char*> cases[] = {
        {"vnc", "Quorvan VNC Connection"}, {"", "Quorvan Connection"}, {"sSh2", "Quorvan SSH2 Connection"}};
    for (const auto& [application, caption] : cases) {
        CLoginDlg dlg(application, "h", "", "x", TOKEN, 0);
        ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) { EXPECT_EQ(d.caption(), caption); });
        dlg.doModal();
    }
}

TEST_F(CLoginDlgTest, TypingStartsInTheFirstCredentialStillToGive)
{
    struct Case {
        const char* username;
        int flags;
        int focus;
    };
    const Case cases[] = {
        {"", ALL, IDC_USERNAME},      // nothing given: the user name first
        {"alice", ALL, IDC_PASSWORD}, // the link named the user: the password
        {"alice", TOKEN, IDC_LOGIN},  // a token: the first box that takes input
    };
    for (const Case& c : cases) {
        CLoginDlg dlg("ssh", "h", c.username, "ssh.exe", c.flags, 0);
        ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) {
            // focus() is the control ID that takes typing when the dialog opens.
            EXPECT_EQ(d.focus(), c.focus) << "user name \"" << c.username << "\", flags " << c.flags;
            EXPECT_EQ(d.icon(), IDR_MAINFRAME);
        });
        dlg.doModal();
    }
}

TEST_F(CLoginDlgTest, InvalidRememberedValuesAreShownAndLeaveConnectDisabled)
{
    const struct {
        const char* name;
        const char* value;
        int check;
    } cases[] = {{"port", "not a number", IDC_USE_LOCAL_PORT},
                 {"port", "70000", IDC_USE_LOCAL_PORT},
                 {"ipAddress", "256.1.2.3", IDC_USE_LOCAL_ADDRESS}};
    for (const auto& c : cases) {
        // Clears all settings before each case, so one case's damaged value cannot carry into the
        // next.
        DialogTest::deleteKeyIfPresent(Quorvex::settingsKey);
        store("h", "ssh.exe", "login", "kept");
        // The damaged value sits beside a good login, so the test also checks that the rest still
        // loads.
        store("h", "ssh.exe", c.name, c.value);
        CLoginDlg dlg("ssh", "h", "", "ssh.exe", TOKEN, 0);
        ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) {
            EXPECT_EQ(d.text(IDC_LOGIN), "kept");
            EXPECT_TRUE(d.checked(c.check)) << c.value;
            // A remembered value that fails the same checks as typed input still ticks its box and
            // keeps Connect disabled.
            EXPECT_FALSE(d.enabled(OK_BUTTON)) << c.value << " must not reach the tunnel";
            d.click(c.check); // the user drops the damaged value
            EXPECT_TRUE(d.enabled(OK_BUTTON)) << c.value;
            d.enter();
        });
        ASSERT_EQ(dlg.doModal(), Result::OK) << c.value;
        // Connecting with the damaged box unticked raises no error.
        EXPECT_TRUE(ui->messageBoxes().empty()) << c.value;
    }
    // The last case unticked the address box, so the stored address ends up empty.
    EXPECT_EQ(stored("h", "ssh.exe", "ipAddress"), "");
}

TEST_F(CLoginDlgTest, AnAddressOtherMachinesCanReachIsConfirmedFirst)
{
    // Answers are queued in order: the first question gets No, the second gets Yes.
    ui->answerMessageBox(Result::No);
    ui->answerMessageBox(Result::Yes);
    CLoginDlg dlg("ssh", "gw.example", "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        d.click(IDC_USE_LOCAL_ADDRESS);
        d.type(IDC_LOCAL_ADDRESS, "0.0.0.0");
        d.enter();
        EXPECT_FALSE(d.ended()) << "No keeps the dialog open";
        d.enter();
    });
    ASSERT_EQ(dlg.doModal(), Result::OK);
    const auto& boxes = ui->messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("Other computers that can reach this address can use the tunnel to gw.example"),
              std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    // After the Yes, the address is stored.
    EXPECT_EQ(stored("gw.example", "ssh.exe", "ipAddress"), "0.0.0.0");

    // Loopback addresses reach only this machine: no question.
    CLoginDlg loopback("ssh", "gw.example", "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [](ScriptedDialog& d) {
        // The box is typed into without clicking because the address remembered above left it
        // ticked.
        d.type(IDC_LOCAL_ADDRESS, "127.0.0.2");
        d.enter();
    });
    ASSERT_EQ(loopback.doModal(), Result::OK);
    // Still two boxes: loopback raised no question.
    EXPECT_EQ(ui->messageBoxes().size(), 2u);
}

TEST_F(CLoginDlgTest, ALongServerNameIsShortenedInTheMiddleKeepingItsEnd)
{
    // A long host whose end differs from its start, so the test checks that both ends stay
    // visible.
    const std::string host = "login.corp.example.com-------------------------------------.evil.example";
    CLoginDlg dlg("ssh", host, "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) {
        const std::string shown = d.text(IDC_CONNECTING_TO);
        EXPECT_TRUE(shown.starts_with("Connecting to login.corp.")) << shown;
        EXPECT_TRUE(shown.ends_with("...-----.evil.example.") || shown.ends_with(".evil.example.")) << shown;
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        // The shown text is bounded by the fixed wording plus HOST_DISPLAY_CHARS characters of
        // host.
        EXPECT_LE(shown.size(), std::string("Connecting to .").size() + CLoginDlg::HOST_DISPLAY_CHARS);
    });
    dlg.doModal();
}

TEST_F(CLoginDlgTest, AServerNameTooLongForASettingsKeyIsReportedAndTheConnectionGoesAhead)
{
    // A valid host name of 253 characters and a port: longer than a registry key name may be.
    std::string host;
    while (host.size() < 253) host += host.empty() ? "a" : ".a";
    // Appending the port pushes the name past 253 characters.
    host += ":8443";
    CLoginDlg dlg("ssh", host, "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) {
        d.type(IDC_LOGIN, "root");
        d.enter();
    });
    // Connect still ends the dialog with OK; the failed save is only reported.
    EXPECT_EQ(dlg.doModal(), Result::OK) << "Connect must not silently do nothing";
    EXPECT_EQ(dlg.login(), "root");
    // Exactly one warning box reports the failure.
    ASSERT_EQ(ui->messageBoxes().size(), 1u);
    EXPECT_NE(ui->messageBoxes()[0].text.find("could not be remembered"), std::string::npos);
    EXPECT_EQ(ui->messageBoxes()[0].icon, MessageIcon::Warning);
}

#ifndef _WIN32
// The settings store cannot write when its directory is a file.
TEST_F(CLoginDlgTest, EntriesThatCannotBeRememberedAreReportedAndTheConnectionGoesAhead)
{
    // During the script, the settings directory is replaced by a plain file of the same name, so
    // the save on Connect fails.
    CLoginDlg dlg("ssh", "h", "", "ssh.exe", TOKEN, 0);
    ui->onDialog(IDD_LOGIN, [&](ScriptedDialog& d) {
        d.type(IDC_LOGIN, "root");
        std::filesystem::remove_all(_configDir / "quorvan");
        { std::ofstream blocker(_configDir / "quorvan"); }
        d.enter();
    });
    EXPECT_EQ(dlg.doModal(), Result::OK);
    EXPECT_EQ(dlg.login(), "root");
    ASSERT_EQ(ui->messageBoxes().size(), 1u);
    EXPECT_NE(ui->messageBoxes()[0].text.find("could not be remembered"), std::string::npos);
    // Removes the blocking file so later tests can write settings again.
    std::filesystem::remove(_configDir / "quorvan");
}
#endif

} // namespace

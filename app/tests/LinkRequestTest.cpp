// A tunnel link from its text to the connection record: refusals, the question about a new
// server, the administrator's allow-list, and what reaches the tunnel.
#include "CLoginDlg.h"
#include "DialogTestSupport.h"
#include "LinkRequest.h"
#include "ServerTrust.h"
#include "resource.h"

using namespace Tovra::UI;

namespace {

// Each test starts and ends with no policy key, so an allow-list exists only after allow() writes
// one and none carries over into the next test.
class LinkRequestTest : public DialogTest::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
#ifndef _WIN32
        // Points the system configuration directory at a "machine" folder inside the fixture's own
        // configuration directory, so any machine-level state read through that variable stays
        // inside the test tree.
        env.set("QUORVAN_SYSTEM_CONFIG_DIR", (_configDir / "machine").string());
#endif
        DialogTest::deleteKeyIfPresent(Quorvex::policyKey);
    }
    void TearDown() override
    {
        DialogTest::deleteKeyIfPresent(Quorvex::policyKey);
        Fixture::TearDown();
    }

    // Runs the link; a login dialog that opens is confirmed (with a password where one is asked).
    std::optional<ConnectionParams> run(const std::string& link)
    {
        ui->onDialog(IDD_LOGIN, [this](ScriptedDialog& d) {
            ++loginDialogs;
            shownServer = d.text(IDC_CONNECTING_TO);
            if (d.enabled(IDC_PASSWORD)) d.type(IDC_PASSWORD, "pw");
            d.enter();
        });
        Quorvex::LinkWorkflow workflow("Quorvan Helper", Tovra::Logger::get("LinkRequestTest"));
        return workflow.run(link);
    }
    void allow(const std::vector<std::string>& patterns)
    {
        // Replaces the whole AllowedServers list under the policy key with the given patterns.
        Tovra::Util::RegistryKey(Quorvex::policyKey, false).setMultiString("AllowedServers", patterns);
    }

    // Both values carry over between runs within one test, so the counts checked are totals for
    // that test.
    int loginDialogs = 0;
    std::string shownServer;
};

TEST_F(LinkRequestTest, ARefusedLinkIsExplainedBeforeAnyQuestionOrDialog)
{
    // Each link is refused for a different reason: a user part that makes evil.example the real
    // host, an empty host, an encoded newline in the host, and an encoded CR LF in the token.
    const char* links[] = {
        "quorvan+wss://login.corp.example.com-----@evil.example/?port=22&user=a",
        "quorvan+wss:///?app=telnet&port=22",
        "quorvan+wss://bad%0Ahost/?port=22",
        "quorvan+wss://s.example/?port=22&jwt=tok%0D%0AX-Injected:%201",
    };
    for (const char* link : links) {
        // Counting before each run checks that every refused link adds exactly one box.
        const std::size_t before = ui->messageBoxes().size();
        EXPECT_FALSE(run(link)) << link;
        ASSERT_EQ(ui->messageBoxes().size(), before + 1) << link;
        const auto& box = ui->messageBoxes().back();
        EXPECT_TRUE(box.text.starts_with("This link cannot be used: ")) << box.text;
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_EQ(box.caption, "Quorvan Helper");
    }
    EXPECT_EQ(loginDialogs, 0);
    EXPECT_FALSE(Quorvex::isKnownServer("evil.example"));
    // A link with another scheme is refused without any box, so the total stays at the four errors
    // above.
    EXPECT_FALSE(run("https://server/?port=22")) << "not our scheme: ignored quietly";
    EXPECT_EQ(ui->messageBoxes().size(), std::size(links));
}

TEST_F(LinkRequestTest, AServerNotUsedBeforeIsNamedInAQuestionAndYesIsRemembered)
{
    const std::string link = "quorvan+wss://gw.example:8443/?app=telnet&port=22&user=alice";
    // The answer is queued before the run that shows the question.
    ui->answerMessageBox(Result::No);
    EXPECT_FALSE(run(link));
    ASSERT_EQ(ui->messageBoxes().size(), 1u);
    const auto& question = ui->messageBoxes()[0];
    EXPECT_NE(question.text.find("You have not signed in at the server gw.example:8443 before."), std::string::npos);
    EXPECT_NE(question.text.find("Do you want to sign in at gw.example:8443?"), std::string::npos);
    EXPECT_EQ(question.buttons, MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_EQ(loginDialogs, 0) << "No: nothing is asked of the user";
    EXPECT_FALSE(Quorvex::isKnownServer("gw.example:8443"));

    ui->answerMessageBox(Result::Yes);
    EXPECT_TRUE(run(link));
    EXPECT_EQ(loginDialogs, 1);
    EXPECT_TRUE(Quorvex::isKnownServer("gw.example:8443"));

    // Boxes so far are the No question and the Yes question; a third run on the now known server
    // adds none.
    EXPECT_TRUE(run(link)) << "a known server is not asked about again";
    EXPECT_EQ(ui->messageBoxes().size(), 2u);
    ui->answerMessageBox(Result::No);
    // The remembered key includes the port, so gw.example with no port is new and is asked about
    // again.
    EXPECT_FALSE(run("quorvan+wss://gw.example/?app=telnet&port=22")) << "another port is another server";
    EXPECT_EQ(ui->messageBoxes().size(), 3u);
}

TEST_F(LinkRequestTest, WithAnAllowListOnlyListedServersAreUsedAndNoneIsAskedAbout)
{
    allow({"*.corp.example.com"});
    EXPECT_FALSE(run("quorvan+wss://evil.example/?app=telnet&port=22"));
    ASSERT_EQ(ui->messageBoxes().size(), 1u);
    EXPECT_EQ(ui->messageBoxes()[0].text, "The server evil.example is not one of the servers your administrator "
                                          "allows.\r\n\r\nThe link was not used.");
    EXPECT_EQ(ui->messageBoxes()[0].icon, MessageIcon::Error);
    EXPECT_EQ(loginDialogs, 0);

    // A mixed-case host still matches "*.corp.example.com", so matching ignores case.
    EXPECT_TRUE(run("quorvan+wss://GW.Corp.Example.com/?app=telnet&port=22&user=a"));
    EXPECT_EQ(ui->messageBoxes().size(), 1u) << "a listed server needs no question";
    EXPECT_EQ(loginDialogs, 1);

    // A list whose only entry is blank refuses every server.
    allow({"  "});
    EXPECT_FALSE(run("quorvan+wss://gw.corp.example.com/?app=telnet&port=22")) << "an empty list allows none";
}

TEST_F(LinkRequestTest, TheRecordCarriesTheBareServerAndTheDialogsAnswers)
{
    // Remembered in lower case; the link's upper-case address still counts as known, so no
    // question is shown.
    Quorvex::rememberServer("[2001:db8::1]:8443");
    // The path "/x" is dropped, "2,222" becomes port 2222, and "app" becomes the protocol.
    const auto params = run("quorvan+wss://[2001:DB8::1]:8443/x?app=telnet&port=2,222&lport=5000&user=bob");
    ASSERT_TRUE(params);
    EXPECT_EQ(shownServer, "Connecting to [2001:db8::1]:8443.");
    EXPECT_EQ(params->host, "[2001:db8::1]:8443");
    EXPECT_EQ(params->username, "bob");
    EXPECT_EQ(params->password, "pw");
    EXPECT_EQ(params->remotePort, 2222);
    EXPECT_EQ(params->localPort, 5000);
    // The link sets no local address, so the record holds 127.0.0.1.
    EXPECT_EQ(params->localAddress.toString(), "127.0.0.1");
    EXPECT_EQ(params->protocol, "telnet");
    EXPECT_EQ(params->clientPath, "");
    // The user name from the link is also saved to the settings.
    EXPECT_EQ(settings()->getString("username", ""), "bob");

    Quorvex::rememberServer("s.example");
    // Port 443 is dropped from the host, so "s.example:443" matches the remembered "s.example" and
    // the record's host is "s.example".
    const auto token = run("quorvan+wss://s.example:443/?port=22&jwt=a.b.c");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->host, "s.example");
    EXPECT_EQ(token->token, "a.b.c");
    EXPECT_EQ(token->password, "");
}

} // namespace

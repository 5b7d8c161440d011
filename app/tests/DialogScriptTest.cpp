// The program's dialogs driven by a script file, as the program runs them with QUORVEX_UI_SCRIPT.
#include "CLoginDlg.h"
#include "CStatusDlg.h"
#include "DialogTestSupport.h"
#include "resource.h"

#include <sstream>
#include <thread>

using namespace Tovra::UI;

namespace {

// The shared fixture supplies the scripted back end, empty per-user settings and an environment
// that is restored afterwards.
class DialogScriptTest : public DialogTest::Fixture {};

TEST_F(DialogScriptTest, LoginAndStatusFromAScriptWithTheSecretFromTheEnvironment)
{
    // The password exists only in the environment; the script's "setenv" line fills control 1016
    // from it, so the script text never holds the secret.
    env.set("DIALOG_SCRIPT_TEST_PASSWORD", "s3cret pass");
    std::ostringstream out;
    ui->setOutput(&out);
    // Each "dialog N" line waits for the dialog with that template id, and the other commands
    // address controls by id. "wait 10 1006 text" waits for the status control to show the text.
    // Judging by the expected lines, the box raised by "escape" is answered No, and the one raised
    // by "close" is answered Yes after "answer yes".
    std::istringstream script(
        "dialog 135\n"
        "set 1017 carol\n"
        "setenv 1016 DIALOG_SCRIPT_TEST_PASSWORD\n"
        "print 1016\n"
        "set 1019 root\n"
        "click 1022\n"
        "set 1020 2222\n"
        "enter\n"
        "dialog 102\n"
        "wait 10 1006 connected\n"
        "wait 10 1006 disconnected\n"
        "escape\n"
        "answer yes\n"
        "close\n");
    ui->loadScript(script, "demo.script");

    // The login dialog takes its username, password and local port from the script lines up to
    // "enter".
    CLoginDlg login("ssh", "device", "", "ssh.exe", 15, 0);
    ASSERT_EQ(login.doModal(), Result::OK);
    EXPECT_EQ(login.username(), "carol");
    EXPECT_EQ(login.password(), "s3cret pass");
    EXPECT_EQ(login.localPort(), 2222);

    // The tunnel thread's part: its notifications arrive while the status window waits.
    std::thread tunnel([] {
        auto& queue = Tovra::NotificationQueue::defaultQueue();
        queue.enqueueNotification(Tovra::Notification::Ptr(new ReadyNotification(2222)));
        queue.enqueueNotification(Tovra::Notification::Ptr(new ConnectedNotification));
        queue.enqueueNotification(Tovra::Notification::Ptr(new DisconnectedNotification));
    });
    CStatusDlg status("device", "-", "22", "ssh.exe");
    Result result = status.doModal();
    tunnel.join();
    // Cancel comes from the confirmed close, not from an OK button.
    EXPECT_EQ(result, Result::Cancel);

    const std::string printed = out.str();
    // "print 1016" must show the password control masked as asterisks.
    for (const char* line : {"[Quorvan Helper] 1006: ready", "[Quorvan Helper] 1003: 2222", "[Quorvan Helper] 1006: connected",
                             "[Quorvan Helper] 1006: disconnected", "[Quorvan SSH Connection] 1016 = ********",
                             "message box \"Confirm Exit\" (warning): Exit Quorvan Helper and close the tunnel connection? -> No",
                             "message box \"Confirm Exit\" (warning): Exit Quorvan Helper and close the tunnel connection? -> Yes"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    // No part of the secret may appear anywhere in the printed output.
    EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
}

} // namespace

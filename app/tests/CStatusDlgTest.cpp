/*
 * Drives CStatusDlg through scripted sessions, checking its initial texts and timer, how it turns
 * queued notifications into status text, and how closing and its About entry behave. Tests post
 * notifications to the default queue before doModal. Each d.tick() delivers one timer event,
 * during which the dialog takes one notification, so the status follows the queue in order. Escape
 * and the close box ask for confirmation, so each test that ends the dialog first queues a Yes
 * answer.
 */
#include "CStatusDlg.h"
#include "DialogTestSupport.h"
#include "resource.h"

#include "Tovra/UI/DialogTemplate.h"

using namespace Tovra::UI;

namespace {

class CStatusDlgTest : public DialogTest::Fixture {
protected:
    // Wraps the raw pointer in a Notification::Ptr before it is enqueued.
    static void post(Tovra::Notification* n) { Tovra::NotificationQueue::defaultQueue().enqueueNotification(Tovra::Notification::Ptr(n)); }
};

// A notification kind the dialog does not handle.
class OtherNotification : public Tovra::Notification {};

TEST_F(CStatusDlgTest, StartsInitializingWithItsTextsIconTimerAndAboutItem)
{
    // Arguments as shown below: target device, local port text, target port and application.
    CStatusDlg dlg("device.example", "-", "22", "ssh.exe");
    ui->onDialog(IDD_STATUS, [](ScriptedDialog& d) {
        EXPECT_EQ(d.caption(), "Quorvan Helper");
        EXPECT_EQ(d.text(IDC_TARGET_DEVICE), "device.example");
        EXPECT_EQ(d.text(IDC_TARGET_PORT), "22");
        EXPECT_EQ(d.text(IDC_LOCAL_PORT), "-");
        EXPECT_EQ(d.text(IDC_APPLICATION), "ssh.exe");
        EXPECT_EQ(d.text(IDC_STATUS), "initializing");
        // A single timer with ID 1.
        EXPECT_EQ(d.timers(), (std::vector<unsigned>{1}));
        EXPECT_EQ(d.icon(), IDR_MAINFRAME);
        EXPECT_EQ(d.aboutEntry(), "&About Quorvan Helper...");
        d.tick(); // an empty queue changes nothing
        EXPECT_EQ(d.text(IDC_STATUS), "initializing");
        d.escape();
    });
    // Yes answers the exit question raised by escape.
    ui->answerMessageBox(Result::Yes);
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
}

TEST_F(CStatusDlgTest, NotificationsAppearOnePerTickInOrder)
{
    CStatusDlg dlg("d", "-", "22", "");
    post(new ReadyNotification(40123));
    post(new ConnectedNotification);
    post(new OtherNotification);
    post(new DisconnectedNotification);
    // The text contains % and format specifiers, and it must appear literally in the status.
    post(new ErrorNotification("100% broken: %s %d"));
    ui->onDialog(IDD_STATUS, [](ScriptedDialog& d) {
        d.tick();
        EXPECT_EQ(d.text(IDC_LOCAL_PORT), "40123");
        EXPECT_EQ(d.text(IDC_STATUS), "ready");
        d.tick();
        EXPECT_EQ(d.text(IDC_STATUS), "connected");
        d.tick(); // another kind of notification is taken and ignored
        EXPECT_EQ(d.text(IDC_STATUS), "connected");
        d.tick();
        EXPECT_EQ(d.text(IDC_STATUS), "disconnected");
        d.tick();
        EXPECT_EQ(d.text(IDC_STATUS), "error: 100% broken: %s %d");
        // Only the ready notification changed the local port.
        EXPECT_EQ(d.text(IDC_LOCAL_PORT), "40123");
        d.escape();
    });
    ui->answerMessageBox(Result::Yes);
    dlg.doModal();
    EXPECT_EQ(Tovra::NotificationQueue::defaultQueue().size(), 0);
}

TEST_F(CStatusDlgTest, AClientThatFailedShowsItsExitCode)
{
    CStatusDlg dlg("d", "-", "22", "");
    post(new DisconnectedNotification("ssh", 255));
    post(new DisconnectedNotification("PuTTY", 0));
    // Code 255 shows in decimal, this one in hexadecimal with 0x, and code 0 adds no suffix.
    post(new DisconnectedNotification("mstsc", int(0xC000013AU)));
    post(new ConnectedNotification);
    post(new ErrorNotification("Connection refused"));
    post(new ConnectedNotification);
    ui->onDialog(IDD_STATUS, [](ScriptedDialog& d) {
        for (const char* shown : {"disconnected (ssh exited with code 255)", "disconnected",
                                  "disconnected (mstsc exited with code 0xC000013A)", "connected",
                                  "error: Connection refused", "connected"}) {
            d.tick();
            EXPECT_EQ(d.text(IDC_STATUS), shown);
        }
        d.escape();
    });
    ui->answerMessageBox(Result::Yes);
    dlg.doModal();
}

TEST_F(CStatusDlgTest, OnlyAConfirmedCloseEndsIt)
{
    CStatusDlg dlg("d", "-", "22", "");
    ui->answerMessageBox(Result::No);
    ui->answerMessageBox(Result::No);
    ui->answerMessageBox(Result::Yes);
    ui->onDialog(IDD_STATUS, [](ScriptedDialog& d) {
        // Enter does not end the dialog and raises no question: the three boxes come from the
        // three other attempts.
        d.enter();
        EXPECT_FALSE(d.ended());
        d.escape(); // No
        EXPECT_FALSE(d.ended());
        d.command(WindowCommand::Close); // the close box, No
        EXPECT_FALSE(d.ended());
        d.escape(); // Yes
        EXPECT_TRUE(d.ended());
    });
    EXPECT_EQ(dlg.doModal(), Result::Cancel);
    const auto& boxes = ui->messageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Exit Quorvan Helper and close the tunnel connection?");
    EXPECT_EQ(boxes[0].caption, "Confirm Exit");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes[0].ownerTemplateId, IDD_STATUS);
}

TEST_F(CStatusDlgTest, TheAboutEntryOpensTheAboutBoxEachTime)
{
    CStatusDlg dlg("d", "-", "22", "");
    int aboutBoxes = 0;
    // Two About scripts are queued, one for each opening.
    for (int i = 0; i < 2; ++i) ui->onDialog(IDD_ABOUTBOX, [&](ScriptedDialog& d) {
        ++aboutBoxes;
        d.enter();
    });
    ui->onDialog(IDD_STATUS, [&](ScriptedDialog& d) {
        d.command(WindowCommand::About);
        d.command(WindowCommand::About);
        EXPECT_EQ(aboutBoxes, 2);
        EXPECT_FALSE(d.ended());
        d.escape();
    });
    ui->answerMessageBox(Result::Yes);
    dlg.doModal();
}

TEST_F(CStatusDlgTest, AnEmptyAboutStringOffersNoAboutEntry)
{
    // An empty about string leaves the menu without the About entry.
    registerString(IDS_ABOUTBOX, "");
    CStatusDlg dlg("d", "-", "22", "");
    ui->onDialog(IDD_STATUS, [](ScriptedDialog& d) {
        EXPECT_TRUE(d.aboutEntry().empty());
        d.escape();
    });
    ui->answerMessageBox(Result::Yes);
    dlg.doModal();
    // Registers the resources again, so the emptied string does not reach later tests.
    Quorvex::registerResources();
    EXPECT_EQ(findString(IDS_ABOUTBOX), "&About Quorvan Helper...");
}

} // namespace

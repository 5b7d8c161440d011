// Linux only: the status window as a real GTK window: the tunnel's notifications one per timer
// tick, Enter doing nothing, the confirmation on closing, and the About box from the window's menu.
#include "CStatusDlg.h"
#include "GtkWindowTestSupport.h"
#include "TunnelStatus.h"
#include "WindowCases.h"
#include "resource.h"

#include "Tovra/NotificationQueue.h"

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

using namespace WindowCases;

// Notes the status text after every tick, to show how many notifications each tick took.
class ObservedStatusDlg : public CStatusDlg {
public:
    using CStatusDlg::CStatusDlg;
    // The base handler runs first, so the text noted is what that tick left on screen. A line is
    // noted on every call whatever the timer id, including ticks that found no notification, so
    // the list can be longer than the number posted.
    void OnTimer(unsigned timerId) override
    {
        CStatusDlg::OnTimer(timerId);
        afterTicks.push_back(itemText(IDC_STATUS));
    }
    // One entry per OnTimer call, in call order; the test reads it after run returns.
    std::vector<std::string> afterTicks;
};

// The title bar's buttons that the window shows, by their style class ("minimize", "close").
std::vector<std::string> titleButtons(GtkWidget* headerBar)
{
    std::vector<std::string> found;
    // A std::function rather than a plain lambda, so the walk can call itself and hand its own
    // address to gtk_container_forall as the gpointer; the captureless callback casts it back.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        // Only visible widgets with the "titlebutton" class count; each one adds every kind class
        // it carries, so the result follows the walk's order, not the order of the kinds listed.
        if (gtk_widget_get_visible(widget) && gtk_style_context_has_class(style, "titlebutton"))
            for (const char* kind : {"minimize", "maximize", "close"})
                if (gtk_style_context_has_class(style, kind)) found.push_back(kind);
        // forall rather than foreach, so the internal children that a header bar keeps its buttons
        // in are visited too.
        if (GTK_IS_CONTAINER(widget))
            gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
                (*static_cast<std::function<void(GtkWidget*)>*>(data))(child);
            }, &walk);
    };
    walk(headerBar);
    return found;
}

// Notifications go through the process-wide default queue, so it is emptied before and after each
// test; otherwise one test's leftovers would turn up as the next test's status.
class StatusWindowTest : public GtkWindowTest {
protected:
    void SetUp() override
    {
        GtkWindowTest::SetUp();
        Tovra::NotificationQueue::defaultQueue().clear();
    }
    void TearDown() override
    {
        Tovra::NotificationQueue::defaultQueue().clear();
        GtkWindowTest::TearDown();
    }

    // The queue's Ptr takes the pointer, so callers pass a fresh new and keep no copy.
    static void post(Tovra::Notification* notification)
    {
        Tovra::NotificationQueue::defaultQueue().enqueueNotification(Tovra::Notification::Ptr(notification));
    }
    bool statusBecomes(const std::string& text)
    {
        // Drives timer ticks until the status label reads text; the result is runTimersUntil's,
        // which the tests expect to be true.
        return driver.runTimersUntil([&] { return shown(IDC_STATUS) == text; });
    }
    // Closes the window with its close box and confirms.
    void closeConfirmed()
    {
        // The answer is set before close, because close raises the confirmation that consumes it.
        answerBox(Result::Yes);
        driver.close();
    }
};

TEST_F(StatusWindowTest, ShowsTheTunnelOneNotificationPerTickAndClosesOnlyWhenConfirmed)
{
    ObservedStatusDlg dlg("device.example", "-", "22", "/usr/bin/ssh");
    // Three notifications arriving together.
    post(new ReadyNotification(40123));
    post(new ConnectedNotification);
    post(new DisconnectedNotification);
    // Filled in by the run callback before the About box opens, so the About handler can compare
    // the box's transient parent with it.
    GtkWidget* statusWindow = nullptr;
    // The handler runs when the About box opens; at that moment window() and caption() refer to
    // the About box, not the status window.
    driver.onDialog(IDD_ABOUTBOX, [&] {
        EXPECT_EQ(caption(), ABOUT_CAPTION);
        EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(window().window))), statusWindow);
        EXPECT_EQ(shown(IDC_PRODUCT_VERSION), PRODUCT_VERSION_TEXT);
        EXPECT_EQ(shown(IDC_COPYRIGHT), COPYRIGHT_TEXT);
        EXPECT_EQ(driver.focus(), OK_BUTTON);
        screenshot("about");
        driver.click(OK_BUTTON);
    });
    // The first confirmation, raised by Escape below, is answered No; the later close is answered
    // Yes by closeConfirmed.
    answerBox(Result::No, "status-confirm-exit");
    const Result result = run(dlg, [&] {
        statusWindow = window().window;
        EXPECT_EQ(caption(), STATUS_CAPTION);
        EXPECT_EQ(shown(IDC_TARGET_DEVICE), "device.example");
        EXPECT_EQ(shown(IDC_TARGET_PORT), "22");
        EXPECT_EQ(shown(IDC_APPLICATION), "/usr/bin/ssh");
        EXPECT_EQ(shown(IDC_PROXY_ROUTE), "none");
        ASSERT_NE(window().aboutItem, nullptr);
        // GTK shows the resource's mnemonic ampersand as an underscore.
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(window().aboutItem)), "_About Quorvan Helper...")
            << "the resource's " << ABOUT_MENU_TEXT << " with GTK's mnemonic";
        EXPECT_EQ(driver.icon(), IDR_MAINFRAME);
        // The window that stays while the tunnel runs can be put out of the way.
        EXPECT_EQ(titleButtons(window().headerBar), (std::vector<std::string>{"minimize", "close"}));
        // All three notifications were queued before the window opened; "disconnected" was posted
        // last, so reaching it means all three were taken.
        EXPECT_TRUE(statusBecomes("disconnected"));
        EXPECT_EQ(shown(IDC_LOCAL_PORT), "40123");
        screenshot("status");

        // Enter does nothing; Escape asks, and No keeps the window.
        driver.enter();
        // Enter raised no message box at all.
        EXPECT_TRUE(boxesMet().empty());
        driver.escape();
        EXPECT_FALSE(ended());
        post(new ErrorNotification("still here"));
        EXPECT_TRUE(statusBecomes("error: still here"));

        // The onDialog handler clicks OK, so the About box closes and the status window stays.
        driver.about();
        EXPECT_FALSE(ended());
        closeConfirmed();
    });
    // Closing the window, even when confirmed, ends the run as Cancel.
    EXPECT_EQ(result, Result::Cancel);
    const std::vector<BoxMet> boxes = boxesMet();
    // Exactly two confirmations: the Escape answered No and the close answered Yes.
    ASSERT_EQ(boxes.size(), 2u);
    for (const BoxMet& box : boxes) {
        EXPECT_EQ(box.seen, (Testing::MessageBoxSeen{CONFIRM_EXIT_TEXT, CONFIRM_EXIT_CAPTION, MessageIcon::Warning,
                                                     MessageButtons::YesNo}));
        EXPECT_EQ(box.owner, STATUS_CAPTION);
        EXPECT_EQ(box.picture, "dialog-warning");
    }
    // Checked first, since begin() + 3 would run past the end of a shorter list.
    ASSERT_GE(dlg.afterTicks.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(dlg.afterTicks.begin(), dlg.afterTicks.begin() + 3),
              (std::vector<std::string>{"ready", "connected", "disconnected"}))
        << "each tick shows exactly one notification";
}

TEST_F(StatusWindowTest, ALongServerKeepsItsEndAndAFailedClientShowsItsExitCode)
{
    ObservedStatusDlg dlg(std::string(LONG_SERVER) + ":8443", "-", "22", "/usr/bin/ssh");
    post(new ReadyNotification(40123));
    post(new ErrorNotification("Connection refused"));
    post(new DisconnectedNotification("ssh", 255));
    const Result result = run(dlg, [&] {
        EXPECT_TRUE(shown(IDC_TARGET_DEVICE).ends_with(std::string(LONG_SERVER_END) + ":8443"))
            << "the end tells servers apart";
        EXPECT_TRUE(wholeTextShown(IDC_TARGET_DEVICE));
        EXPECT_TRUE(statusBecomes(EXIT_CODE_STATUS));
        EXPECT_TRUE(wholeTextShown(IDC_STATUS));
        screenshot("status-exit-code");
        closeConfirmed();
    });
    EXPECT_EQ(result, Result::Cancel);
}

TEST_F(StatusWindowTest, AFailedProxyAutoConfigurationStaysInViewBesideTheState)
{
    ObservedStatusDlg dlg("relay.corp.example", "-", "22", "/usr/bin/ssh");
    post(new ProxyNotification(PROXY_FAILURE));
    post(new ReadyNotification(40123));
    post(new ConnectedNotification);
    const Result result = run(dlg, [&] {
        EXPECT_TRUE(statusBecomes("connected"));
        EXPECT_EQ(shown(IDC_PROXY_ROUTE), PROXY_FAILURE);
        // The window is laid out again for the longer text on the next frame.
        EXPECT_TRUE(GtkTesting::runUntil([] { return wholeTextShown(IDC_PROXY_ROUTE); }, DISPLAY_TIMEOUT))
            << "the whole failure can be read";
        screenshot("status-proxy-failure");
        closeConfirmed();
    });
    EXPECT_EQ(result, Result::Cancel);
}

} // namespace
} // namespace QuorvexTest

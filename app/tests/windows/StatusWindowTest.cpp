// The status window as a real window: the tunnel's notifications one per timer tick, Enter doing
// nothing, the confirmation on closing, the about box from the system menu, and the icon when
// minimised.
#include "CStatusDlg.h"
#include "TunnelStatus.h"
#include "WindowCases.h"
#include "WindowTestSupport.h"
#include "resource.h"

#include "Tovra/NotificationQueue.h"

#include <mutex>

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

using namespace WindowCases;
using StatusWindowTest = WindowTest;

// Notes the status text after every tick, to show how many notifications each tick took.
class ObservedStatusDlg : public CStatusDlg {
public:
    using CStatusDlg::CStatusDlg;
    // The base handler runs first; the lock keeps statuses() from reading the list while a tick is
    // adding to it.
    void OnTimer(unsigned timerId) override
    {
        CStatusDlg::OnTimer(timerId);
        std::lock_guard<std::mutex> lock(mutex);
        afterTicks.push_back(itemText(IDC_STATUS));
    }
    // Returns a copy taken under the lock, so the caller can use it without holding the lock.
    std::vector<std::string> statuses()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return afterTicks;
    }

private:
    std::mutex mutex;
    std::vector<std::string> afterTicks;
};

void post(Tovra::Notification* notification)
{
    // The queue's Ptr takes the pointer; callers pass a fresh new.
    Tovra::NotificationQueue::defaultQueue().enqueueNotification(Tovra::Notification::Ptr(notification));
}

// The window menu's last entry: its command and text.
std::pair<UINT, std::wstring> lastSystemMenuItem(HWND window)
{
    // Holds at most 128 characters, the menu text included.
    wchar_t text[128] = L"";
    // FALSE gives the window's current menu instead of resetting it to the default.
    HMENU menu = ::GetSystemMenu(window, FALSE);
    const int count = menu ? ::GetMenuItemCount(menu) : 0;
    // A window with no menu, no entries or no text for the last entry gives command 0 and empty
    // text.
    if (count <= 0 || ::GetMenuStringW(menu, count - 1, text, 128, MF_BYPOSITION) <= 0) return {0, L""};
    return {::GetMenuItemID(menu, count - 1), text};
}

TEST_F(StatusWindowTest, ShowsTheTunnelOneNotificationPerTickAndClosesOnlyWhenConfirmed)
{
    // There is no fixture to clear the shared queue, so each test empties it before posting.
    Tovra::NotificationQueue::defaultQueue().clear();
    ObservedStatusDlg dlg("device.example", "-", "22", "ssh.exe");
    // Three notifications arriving together.
    post(new ReadyNotification(40123));
    post(new ConnectedNotification);
    post(new DisconnectedNotification);
    const Tovra::UI::Result result = runDriven(dlg, wide(STATUS_CAPTION), [&](HWND w) {
        EXPECT_EQ(itemText(w, IDC_TARGET_DEVICE), L"device.example");
        EXPECT_EQ(itemText(w, IDC_TARGET_PORT), L"22");
        EXPECT_EQ(itemText(w, IDC_APPLICATION), L"ssh.exe");
        EXPECT_EQ(itemText(w, IDC_PROXY_ROUTE), L"none");
        const auto [aboutCommand, aboutText] = lastSystemMenuItem(w);
        EXPECT_EQ(aboutText, wide(ABOUT_MENU_TEXT));
        // The window has both a large and a small icon set.
        EXPECT_NE(::SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(::SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
        // "disconnected" was posted last, so reaching it means all three notifications were taken.
        waitForText(w, IDC_STATUS, L"disconnected", WINDOW_TIMEOUT);
        EXPECT_EQ(itemText(w, IDC_LOCAL_PORT), L"40123");
        screenshotAs(w, "status");

        // Enter does nothing; Escape asks, and No keeps the window. The posted Enter is handled
        // before the Escape behind it, so the box that appears is the Escape's.
        pressKey(w, VK_RETURN);
        pressKey(w, VK_ESCAPE);
        MessageBoxSeen box = waitForMessageBox(wide(CONFIRM_EXIT_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        EXPECT_EQ(box.text, wide(CONFIRM_EXIT_TEXT));
        EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
        EXPECT_TRUE(box.hasIcon);
        screenshotAs(box.window, "status-confirm-exit");
        // No keeps the window open; the new notification after it shows that its timer still runs.
        answer(box, IDNO, WINDOW_TIMEOUT);
        post(new ErrorNotification("still here"));
        waitForText(w, IDC_STATUS, L"error: still here", WINDOW_TIMEOUT);

        // The about box from the system menu, over the status window.
        ::PostMessageW(w, WM_SYSCOMMAND, aboutCommand, 0);
        HWND about = waitForDialog(wide(ABOUT_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        // The About box is owned by the status window.
        EXPECT_EQ(::GetWindow(about, GW_OWNER), w);
        EXPECT_EQ(itemText(about, IDC_PRODUCT_VERSION), wide(PRODUCT_VERSION_TEXT));
        EXPECT_EQ(itemText(about, IDC_COPYRIGHT), wide(COPYRIGHT_TEXT));
        screenshotAs(about, "about");
        click(about, IDOK);
        waitUntilGone(about, WINDOW_TIMEOUT);

        // Minimised, the window offers its icon (for dragging and for painting in place of the
        // controls).
        ::PostMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        waitUntil([&] { return ::IsIconic(w) != FALSE; }, "the status window is minimised", WINDOW_TIMEOUT);
        // Stays 0 if the message times out or the window is hung, which fails the check below.
        DWORD_PTR icon = 0;
        ::SendMessageTimeoutW(w, WM_QUERYDRAGICON, 0, 0, SMTO_ABORTIFHUNG, 10000, &icon);
        EXPECT_NE(icon, 0u);
        ::PostMessageW(w, WM_SYSCOMMAND, SC_RESTORE, 0);
        // Restored before closing, so the close goes to a window that is not minimised.
        waitUntil([&] { return !::IsIconic(w); }, "the status window is restored", WINDOW_TIMEOUT);

        // Closing asks the same question; Yes ends the run.
        closeWindow(w);
        box = waitForMessageBox(wide(CONFIRM_EXIT_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId());
        answer(box, IDYES, WINDOW_TIMEOUT);
    });
    // A close confirmed with Yes still ends as Cancel.
    EXPECT_EQ(result, Tovra::UI::Result::Cancel);
    const std::vector<std::string> seen = dlg.statuses();
    // Checked first, since begin() + 3 would run past the end of a shorter list.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"ready", "connected", "disconnected"}))
        << "each tick shows exactly one notification";
}

TEST_F(StatusWindowTest, ALongServerKeepsItsEndAndAFailedClientShowsItsExitCode)
{
    Tovra::NotificationQueue::defaultQueue().clear();
    const std::string host = std::string(LONG_SERVER) + ":8443";
    ObservedStatusDlg dlg(host, "-", "22", "ssh.exe");
    post(new ReadyNotification(40123));
    post(new ErrorNotification("Connection refused"));
    // The client program's name and exit code, shown in the status as EXIT_CODE_STATUS.
    post(new DisconnectedNotification("ssh", 255));
    const Tovra::UI::Result result = runDriven(dlg, wide(STATUS_CAPTION), [&](HWND w) {
        // A long name is shortened at its start, so that its end and the port stay shown.
        EXPECT_TRUE(itemText(w, IDC_TARGET_DEVICE).ends_with(wide(LONG_SERVER_END) + L":8443")) << "the end tells servers apart";
        waitForText(w, IDC_STATUS, wide(EXIT_CODE_STATUS), WINDOW_TIMEOUT);
        screenshotAs(w, "status-exit-code");
        closeWindow(w);
        answer(waitForMessageBox(wide(CONFIRM_EXIT_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId()), IDYES, WINDOW_TIMEOUT);
    });
    EXPECT_EQ(result, Tovra::UI::Result::Cancel);
}

TEST_F(StatusWindowTest, AFailedProxyAutoConfigurationStaysInViewBesideTheState)
{
    Tovra::NotificationQueue::defaultQueue().clear();
    ObservedStatusDlg dlg("relay.corp.example", "-", "22", "ssh.exe");
    // Kept as a std::string so that the same text is posted and also compared, widened one char at
    // a time, with the route box's wide text.
    const std::string failure = PROXY_FAILURE;
    post(new ProxyNotification(failure));
    post(new ReadyNotification(40123));
    post(new ConnectedNotification);
    const Tovra::UI::Result result = runDriven(dlg, wide(STATUS_CAPTION), [&](HWND w) {
        // "connected" was posted last, so the proxy failure posted before it has been shown by
        // then.
        waitForText(w, IDC_STATUS, L"connected", WINDOW_TIMEOUT);
        EXPECT_EQ(itemText(w, IDC_PROXY_ROUTE), std::wstring(failure.begin(), failure.end()));
        screenshotAs(w, "status-proxy-failure");
        closeWindow(w);
        answer(waitForMessageBox(wide(CONFIRM_EXIT_CAPTION), WINDOW_TIMEOUT, ::GetCurrentProcessId()), IDYES, WINDOW_TIMEOUT);
    });
    EXPECT_EQ(result, Tovra::UI::Result::Cancel);
}

} // namespace
} // namespace QuorvexTest

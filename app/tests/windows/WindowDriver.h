// Driving the program's real windows as a user would, from another thread of the same process or
// from another process (the end-to-end driver): find a dialog by its caption, read and set control
// texts, click, tick, choose combo items, press Enter and Escape, answer message boxes, and take a
// screenshot.
//
// Every wait has a deadline and every message sent to another thread goes through
// SendMessageTimeoutW, so a hung window fails the test instead of hanging it. Clicks and keys are
// posted, never sent: the handler they trigger may open a modal message box, which the caller
// then answers while the handler is still running.
//
// Failures throw std::runtime_error with a message that names the window, the control and what
// was expected.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace QuorvexTest {

using std::chrono::milliseconds;

// A visible top-level dialog (window class "#32770") with exactly this caption; processId 0 means
// any process. Null when there is none.
HWND findDialog(const std::wstring& caption, DWORD processId = 0);
// findDialog, polled until it answers or the timeout passes (then it throws).
HWND waitForDialog(const std::wstring& caption, milliseconds timeout, DWORD processId = 0);
// Waits until the window is destroyed or hidden; throws at the deadline.
void waitUntilGone(HWND window, milliseconds timeout);

// Polls the condition until it holds; throws naming what was awaited at the deadline. For the
// effects of posted clicks, which the window's thread handles in its own time.
void waitUntil(const std::function<bool()>& condition, const std::string& what, milliseconds timeout);

// The window's class name ("#32770" for a dialog, "Edit", "Button", ...).
std::wstring className(HWND window);

// The control of the dialog with the id; throws when the dialog has none.
HWND item(HWND dialog, int id);
std::wstring windowText(HWND window);
std::wstring itemText(HWND dialog, int id);
// Waits until the control shows exactly the text; throws at the deadline with the last text seen.
void waitForText(HWND dialog, int id, const std::wstring& text, milliseconds timeout);

// WM_SETTEXT to the control, as pasting over its whole text does: an edit box notifies its dialog
// (EN_CHANGE) by itself.
void setText(HWND dialog, int id, const std::wstring& text);
// One WM_CHAR per character, as typing does (an edit box with the digits-only style refuses
// letters), then waits until the control has handled them.
void typeChars(HWND dialog, int id, const std::wstring& chars);
// BM_CLICK, posted: a check box toggles and notifies, a push button notifies.
void click(HWND dialog, int id);
// Selects the combo box item as a user's choice does: CB_SETCURSEL, then CBN_SELCHANGE to the
// dialog.
void selectItem(HWND dialog, int id, int index);
// Enter or Escape (VK_RETURN, VK_ESCAPE) as the keyboard gives them to the focused control, so the
// dialog manager turns them into IDOK or IDCANCEL.
void pressKey(HWND dialog, UINT virtualKey);
// The close box: WM_SYSCOMMAND SC_CLOSE, posted.
void closeWindow(HWND dialog);

bool isEnabled(HWND dialog, int id);
// The control's own WS_VISIBLE style (not whether the dialog is on screen).
bool isVisible(HWND dialog, int id);
bool isChecked(HWND dialog, int id);
int comboSelection(HWND dialog, int id);
std::vector<std::wstring> comboItems(HWND dialog, int id);

// The dialog's child controls in Z order, which for a dialog built from a template is the
// template's order.
std::vector<HWND> children(HWND dialog);
// The ids of the controls that Tab visits, starting from the first (GetNextDlgTabItem).
std::vector<int> tabOrder(HWND dialog);
// The control's rectangle in the dialog's client coordinates.
RECT itemRect(HWND dialog, int id);
// A rectangle in dialog units converted to pixels for this dialog (MapDialogRect).
RECT dialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy);
// The dialog's client size in pixels.
SIZE clientSize(HWND dialog);

struct MessageBoxSeen {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;       // the static text of the box
    std::vector<int> buttons; // the ids of its buttons (IDOK, IDYES, IDNO, ...)
    bool hasIcon = false;     // whether the box shows an icon
};
// Waits for a message box (a "#32770" window with the caption and a static text id 0xFFFF).
MessageBoxSeen waitForMessageBox(const std::wstring& caption, milliseconds timeout, DWORD processId = 0);
// Clicks the box's button (IDOK, IDYES, IDNO) and waits until the box is gone.
void answer(const MessageBoxSeen& box, int buttonId, milliseconds timeout);

// Writes what the window shows on screen, with its frame, as a PNG file (8-bit RGB).
void screenshot(HWND window, const std::string& pngPath);

} // namespace QuorvexTest

// Windows only: the Win32 driver of the contract suite (Win32Driver.h).
#include "Win32Driver.h"

#include "Tovra/Exception.h"
#include "Tovra/UI/Dialog.h"
#include "Tovra/UnicodeConverter.h"
#include "win32/Win32Testing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Tovra::UI::Testing {

namespace {

using Clock = std::chrono::steady_clock;
using UnicodeConverter::fromWide;
using UnicodeConverter::toWide;

// How long one test's dialogs may stay open in all, and one wait for timers.
constexpr std::chrono::seconds TEST_DEADLINE{30};
constexpr std::chrono::seconds WAIT_DEADLINE{5};
constexpr UINT POLL_MS = USER_TIMER_MINIMUM;
// Far more messages than one action causes; the bound ends a queue that never empties.
constexpr int PUMP_BOUND = 10000;
// The parts of a message box as Windows and Wine build it: its text is a static with this id.
constexpr int MESSAGE_TEXT_ID = 0xFFFF;
// The file name box of the common file dialog: the explorer-style combo box (cmb13), or the edit
// box (edt1) of the older layout.
constexpr int FILE_NAME_COMBO = 0x47C, FILE_NAME_EDIT = 0x480;

Win32Driver* activeDriver = nullptr;

std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::string textOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return fromWide(text);
}

bool isDialogClass(HWND window)
{
    return classOf(window) == L"#32770";
}

bool isMessageBox(HWND window)
{
    HWND text = ::GetDlgItem(window, MESSAGE_TEXT_ID);
    return isDialogClass(window) && text && classOf(text) == L"Static";
}

HWND fileNameBox(HWND window)
{
    HWND box = ::GetDlgItem(window, FILE_NAME_COMBO);
    return box ? box : ::GetDlgItem(window, FILE_NAME_EDIT);
}

bool isFileDialog(HWND window)
{
    return isDialogClass(window) && !isMessageBox(window) && fileNameBox(window) && ::GetDlgItem(window, IDOK);
}

// The thread's shown top-level windows, topmost first.
std::vector<HWND> shownWindows()
{
    std::vector<HWND> shown;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM list) -> BOOL {
            if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

bool isVisibleButton(HWND box, int id)
{
    HWND button = ::GetDlgItem(box, id);
    return button && ::IsWindowVisible(button);
}

// The box's icon as the system's own icons, which message boxes load shared (so the handles
// compare equal).
MessageIcon iconIn(HWND box)
{
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (classOf(child) != L"Static" || (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        const auto shown = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
        if (!shown || !::IsWindowVisible(child)) continue;
        const std::pair<LPCWSTR, MessageIcon> system[] = {{IDI_HAND, MessageIcon::Error},
                                                          {IDI_EXCLAMATION, MessageIcon::Warning},
                                                          {IDI_QUESTION, MessageIcon::Question},
                                                          {IDI_ASTERISK, MessageIcon::Information}};
        for (const auto& [name, icon] : system)
            if (::LoadIconW(nullptr, name) == shown) return icon;
        ADD_FAILURE() << "The message box \"" << textOf(box) << "\" shows an icon that is none of the system's";
    }
    return MessageIcon::None;
}

MessageButtons buttonsIn(HWND box)
{
    if (!isVisibleButton(box, IDNO)) return MessageButtons::OK;
    const LONG style = ::GetWindowLongW(::GetDlgItem(box, IDNO), GWL_STYLE);
    return (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? MessageButtons::YesNoDefaultNo : MessageButtons::YesNo;
}

int buttonFor(Result answer)
{
    switch (answer) {
    case Result::OK: return IDOK;
    case Result::Yes: return IDYES;
    case Result::No: return IDNO;
    case Result::Cancel: return IDCANCEL;
    case Result::None: break;
    }
    return 0;
}

// A message as the thread's queue would hand it out.
MSG queued(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(::GetMessageTime());
    ::GetCursorPos(&msg.pt);
    return msg;
}

void pressButton(HWND box, int id)
{
    ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, id)));
}

} // namespace

Win32Driver::Win32Driver() : _deadline(Clock::now() + TEST_DEADLINE)
{
    if (activeDriver) throw IllegalStateException("Another Win32 driver is active");
    setBackend(createDesktopBackend());
    _timer = ::SetTimer(nullptr, 0, POLL_MS, &Win32Driver::onTimer);
    if (!_timer) throw SystemException("Cannot start the driver's timer", static_cast<int>(::GetLastError()));
    activeDriver = this;
}

Win32Driver::~Win32Driver()
{
    ::KillTimer(nullptr, _timer);
    activeDriver = nullptr;
    setBackend(nullptr);
}

void Win32Driver::onDialog(int templateId, Script script)
{
    _scripts[templateId].push_back(std::move(script));
}

void CALLBACK Win32Driver::onTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // Nothing may cross the system's dispatcher.
    try {
        if (activeDriver) activeDriver->poll();
    } catch (const Exception& e) {
        ADD_FAILURE() << e.displayText();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

bool Win32Driver::handled(HWND window) const
{
    return std::find(_handled.begin(), _handled.end(), window) != _handled.end();
}

void Win32Driver::poll()
{
    if (Clock::now() > _deadline) return giveUp();
    std::erase_if(_handled, [](HWND window) { return !::IsWindow(window); });
    const auto shown = shownWindows();
    for (HWND window : shown) {
        if (handled(window)) continue;
        if (isMessageBox(window)) return answerBox(window);
        if (isFileDialog(window)) return answerFiles(window);
    }
    for (HWND window : shown)
        if (!handled(window) && Win32Testing::dialogOf(window)) return runScript(window);
}

void Win32Driver::runScript(HWND window)
{
    _handled.push_back(window);
    Dialog* dialog = Win32Testing::dialogOf(window);
    auto& queue = _scripts[dialog->templateId()];
    if (!queue.empty()) {
        Script script = std::move(queue.front());
        queue.pop_front();
        _running.push_back(window);
        try {
            script();
        } catch (const Exception& e) {
            ADD_FAILURE() << "The script of dialog " << dialog->templateId() << " failed: " << e.displayText();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "The script of dialog " << dialog->templateId() << " failed: " << e.what();
        }
        _running.pop_back();
    }
    // As on the other back ends: a dialog that nothing ended ends once its script is done. An
    // ended dialog's window is hidden until its modal loop returns.
    if (Win32Testing::dialogOf(window) == dialog && ::IsWindowVisible(window)) backend().endDialog(*dialog, Result::Cancel);
}

void Win32Driver::answerBox(HWND box)
{
    _handled.push_back(box);
    const std::string text = textOf(::GetDlgItem(box, MESSAGE_TEXT_ID));
    if (_answeringFiles && ::GetWindow(box, GW_OWNER) == _answeringFiles) {
        // The file dialog's own complaint about the name it was given.
        ADD_FAILURE() << "The file dialog refused the name: " << text;
        return pressButton(box, IDOK);
    }
    _seen.push_back({text, textOf(box), iconIn(box), buttonsIn(box)});
    std::optional<Result> answer;
    if (!_answers.empty()) {
        answer = _answers.front();
        _answers.pop_front();
    }
    if (!answer) return closeAsUser(box);
    const int button = buttonFor(*answer);
    if (!isVisibleButton(box, button)) {
        ADD_FAILURE() << "The message box \"" << text << "\" has no button for answer " << static_cast<int>(*answer);
        return closeAsUser(box);
    }
    pressButton(box, button);
}

void Win32Driver::closeAsUser(HWND box)
{
    // What a user does to close a box without answering: Escape, else the close box (Alt+F4 and
    // the window menu's Close take the same way). Both reach the box's IDCANCEL handling; Windows
    // ignores it in a box without a Cancel or OK button (Yes and No), Wine ends the box.
    pressKey(box, VK_ESCAPE);
    if (::IsWindow(box) && ::IsWindowVisible(box)) {
        ::SendMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        pump([&] { return !::IsWindow(box) || !::IsWindowVisible(box); });
    }
    if (::IsWindow(box) && ::IsWindowVisible(box)) {
        ADD_FAILURE() << "The message box \"" << textOf(::GetDlgItem(box, MESSAGE_TEXT_ID))
                      << "\" cannot be closed without an answer here; queue one";
        ::EndDialog(box, IDCANCEL);
    }
}

void Win32Driver::answerFiles(HWND chooser)
{
    _handled.push_back(chooser);
    std::optional<std::string> path;
    if (!_files.empty()) {
        path = _files.front();
        _files.pop_front();
    }
    if (!path) return pressButton(chooser, IDCANCEL);
    ::SendMessageW(fileNameBox(chooser), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(toWide(*path).c_str()));
    _answeringFiles = chooser;
    pressButton(chooser, IDOK);
    _answeringFiles = nullptr;
    if (::IsWindow(chooser) && ::IsWindowVisible(chooser)) {
        ADD_FAILURE() << "The file dialog did not take " << *path;
        pressButton(chooser, IDCANCEL);
    }
}

void Win32Driver::giveUp()
{
    if (!_gaveUp) ADD_FAILURE() << "The dialogs of the test were still open at its deadline";
    _gaveUp = true;
    for (HWND window : shownWindows()) {
        if (Dialog* dialog = Win32Testing::dialogOf(window)) backend().endDialog(*dialog, Result::Cancel);
        else if (isDialogClass(window)) ::EndDialog(window, IDCANCEL);
    }
}

HWND Win32Driver::current() const
{
    if (_running.empty()) throw IllegalStateException("No script of a Win32 dialog is running");
    return _running.back();
}

HWND Win32Driver::reachable(int id) const
{
    HWND control = ::GetDlgItem(current(), id);
    if (!control) throw NotFoundException("Control", std::to_string(id));
    if (!::IsWindowEnabled(control) || !::IsWindowVisible(control))
        throw IllegalStateException("A user cannot reach control " + std::to_string(id) + ": disabled or hidden");
    return control;
}

void Win32Driver::pump(const std::function<bool()>& stop)
{
    MSG msg;
    for (int i = 0; i < PUMP_BOUND && !stop() && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            // Meant for a loop further out.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == _timer) continue;
        HWND root = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (root && isDialogClass(root) && ::IsDialogMessageW(root, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void Win32Driver::pressKey(HWND dialog, UINT virtualKey)
{
    // As the keyboard delivers it: to the focused control, through the dialog manager, which
    // turns Enter into the default button's click and Escape into IDCANCEL.
    HWND target = ::GetFocus();
    if (!target || (target != dialog && !::IsChild(dialog, target))) target = dialog;
    const UINT scan = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    MSG down = queued(target, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scan << 16)));
    if (!::IsDialogMessageW(dialog, &down)) {
        ::TranslateMessage(&down);
        ::DispatchMessageW(&down);
    }
    if (::IsWindow(target)) {
        MSG up = queued(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
        if (!::IsDialogMessageW(dialog, &up)) ::DispatchMessageW(&up);
    }
    pump([] { return false; });
}

void Win32Driver::type(int id, const std::string& text)
{
    HWND dialog = current();
    HWND edit = reachable(id);
    if (::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY)
        throw IllegalStateException("A user cannot type into read-only control " + std::to_string(id));
    // Into the box as Tab or a click takes the user there, then all of it selected, so that the
    // typing replaces it.
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t c : toWide(text)) {
        MSG msg = queued(::GetFocus(), WM_CHAR, c, 1);
        if (msg.hwnd != edit) throw IllegalStateException("Control " + std::to_string(id) + " lost the focus while typing");
        if (!::IsDialogMessageW(dialog, &msg)) ::DispatchMessageW(&msg);
    }
    pump([] { return false; });
}

void Win32Driver::click(int id)
{
    ::SendMessageW(reachable(id), BM_CLICK, 0, 0);
    pump([] { return false; });
}

void Win32Driver::select(int id, int index)
{
    HWND dialog = current();
    HWND combo = reachable(id);
    if (::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) != index)
        throw InvalidArgumentException("Control " + std::to_string(id) + " has no item " + std::to_string(index));
    // What the list sends its dialog when the user picks an item; CB_SETCURSEL alone does not.
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    pump([] { return false; });
}

void Win32Driver::enter()
{
    pressKey(current(), VK_RETURN);
}

void Win32Driver::escape()
{
    pressKey(current(), VK_ESCAPE);
}

void Win32Driver::close()
{
    HWND dialog = current();
    if (!(::GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU)) throw IllegalStateException("The window has no close box");
    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    pump([] { return false; });
}

void Win32Driver::about()
{
    // The back end puts the entry last in the window menu.
    HWND dialog = current();
    HMENU menu = (::GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU) ? ::GetSystemMenu(dialog, FALSE) : nullptr;
    const int count = menu ? ::GetMenuItemCount(menu) : 0;
    const UINT command = count > 0 ? ::GetMenuItemID(menu, count - 1) : 0;
    if (command == 0 || command == static_cast<UINT>(-1)) throw IllegalStateException("The window menu has no entry of ours");
    ::SendMessageW(dialog, WM_SYSCOMMAND, command, 0);
    pump([] { return false; });
}

bool Win32Driver::runTimersUntil(const std::function<bool()>& done)
{
    HWND dialog = current();
    const auto deadline = Clock::now() + WAIT_DEADLINE;
    auto ended = [&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); };
    while (!done() && !ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        pump([&] { return done() || ended(); });
    }
    return done();
}

void Win32Driver::answerMessageBox(std::optional<Result> answer)
{
    _answers.push_back(answer);
}

void Win32Driver::answerFileDialog(std::optional<std::string> path)
{
    _files.push_back(std::move(path));
}

int Win32Driver::focus() const
{
    HWND dialog = current();
    HWND focus = ::GetFocus();
    if (!focus || !::IsChild(dialog, focus)) return -1;
    // A control's own parts (a combo box's edit) count as the control.
    while (::GetAncestor(focus, GA_PARENT) != dialog) focus = ::GetAncestor(focus, GA_PARENT);
    return ::GetDlgCtrlID(focus);
}

int Win32Driver::icon() const
{
    HWND dialog = current();
    const bool shown = ::SendMessageW(dialog, WM_GETICON, ICON_BIG, 0) || ::SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0);
    return shown ? Win32Testing::iconOf(dialog) : 0;
}

} // namespace Tovra::UI::Testing

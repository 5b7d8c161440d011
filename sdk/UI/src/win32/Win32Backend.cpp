// The Win32 back end: modal dialogs from the executable's DIALOGEX templates (or, where it has
// none, from the registered tables), run by the system's dialog manager, with one dialog
// procedure that hands the messages to the Dialog objects.
#include "HandlerGuard.h"
#include "TableTemplate.h"
#include "Win32Testing.h"

#include "Tovra/Exception.h"
#include "Tovra/Logger.h"
#include "Tovra/UI/Backend.h"
#include "Tovra/UI/Dialog.h"
#include "Tovra/UI/DialogTemplate.h"
#include "Tovra/UnicodeConverter.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra::UI {

namespace {

using UnicodeConverter::fromWide;
using UnicodeConverter::toWide;

// The resource type of the dialog framework's initialisation data for a dialog's controls (combo
// box and list box items), which plain Win32 dialogs ignore.
constexpr WORD RT_DLGINIT = 240;
// The messages that data names, in their 16-bit Windows numbering.
constexpr WORD WIN16_LB_ADDSTRING = 0x0401;
constexpr WORD WIN16_CB_ADDSTRING = 0x0403;
// The window menu's About entry. The system reserves the low four bits of a window menu
// command for its own use, and its own commands start at 0xF000.
constexpr UINT ABOUT_COMMAND = 0x0010;

// Our results travel through EndDialog and DialogBoxParamW as their own numbers; the message
// box's answers are the system's. A box closed without its buttons (Escape, the close box) has
// still answered OK or No, as on every back end: Windows lets a user close only a box with an OK
// button and answers IDOK, but Wine also ends a Yes/No box that way, with IDCANCEL, and a question
// not answered Yes has the safe answer.
Result resultOfMessageBox(int answer, MessageButtons buttons)
{
    if (buttons == MessageButtons::OK) return Result::OK;
    return answer == IDYES ? Result::Yes : Result::No;
}

// The notifications of WM_COMMAND that the dialogs hear; the rest stay with the system.
std::optional<Notification> notificationOf(WORD code)
{
    switch (code) {
    case BN_CLICKED: return Notification::Clicked;
    case CBN_SELCHANGE: return Notification::SelectionChanged;
    case EN_CHANGE: return Notification::TextChanged;
    default: return std::nullopt;
    }
}

class Win32Backend;

// One running dialog; the dialog procedure finds it in the window's DWLP_USER.
struct Win32Window {
    Win32Backend* backend = nullptr;
    Dialog* dialog = nullptr;
    HWND hwnd = nullptr;
    // The table the window was built from, null for a resource template; read only while the
    // window is created, since registering a template again replaces its table.
    const DialogTemplate* table = nullptr;
    int iconId = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::vector<HICON> controlIcons; // made for the table's icon controls
};

// A system metric at the DPI of the window's monitor. Per-monitor aware, the system's own
// metrics are those of the primary monitor; the per-DPI calls exist from Windows 10 1607 on and
// are looked up so that the program still starts on older systems.
int metricFor(HWND hwnd, int index)
{
    using DpiForWindow = UINT(WINAPI*)(HWND);
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto user32 = ::GetModuleHandleW(L"user32.dll");
    static const auto dpiForWindow =
        reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
    static const auto metricsForDpi =
        reinterpret_cast<MetricsForDpi>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetSystemMetricsForDpi")));
    if (hwnd && dpiForWindow && metricsForDpi) {
        if (UINT dpi = dpiForWindow(hwnd)) return metricsForDpi(index, dpi);
    }
    return ::GetSystemMetrics(index);
}

std::wstring windowTextOf(HWND hwnd)
{
    if (!hwnd) return {};
    int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

bool isEdit(HWND hwnd)
{
    wchar_t name[16] = {};
    ::GetClassNameW(hwnd, name, 16);
    return ::lstrcmpiW(name, L"Edit") == 0;
}

class Win32Backend : public Backend {
public:
    Win32Backend() : _module(::GetModuleHandleW(nullptr))
    {
        // Version 6 of the common controls (named in the manifest) draws the controls with the
        // system's visual styles once its classes are registered.
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&controls);
    }

    Result runModal(Dialog& dialog) override
    {
        // The executable's own template wins; a table serves where it has none.
        const wchar_t* name = MAKEINTRESOURCEW(dialog.templateId());
        const bool resource = ::FindResourceW(_module, name, reinterpret_cast<LPCWSTR>(RT_DIALOG)) != nullptr;
        const DialogTemplate* table = resource ? nullptr : findDialogTemplate(dialog.templateId());
        if (!resource && !table) throw NotFoundException("Dialog template", std::to_string(dialog.templateId()));
        const std::vector<WORD> built = table ? buildDialogTemplate(*table, _module) : std::vector<WORD>();
        // A dialog opened from another one is owned by it, so the outer window waits as it
        // does for a message box.
        HWND owner = _windows.empty() ? nullptr : _windows.back()->hwnd;
        _windows.push_back(std::make_unique<Win32Window>());
        Win32Window* window = _windows.back().get();
        window->backend = this;
        window->dialog = &dialog;
        window->table = table;
        const auto parameter = reinterpret_cast<LPARAM>(window);
        INT_PTR result =
            table ? ::DialogBoxIndirectParamW(_module, reinterpret_cast<LPCDLGTEMPLATEW>(built.data()), owner,
                                              &Win32Backend::dialogProc, parameter)
                  : ::DialogBoxParamW(_module, name, owner, &Win32Backend::dialogProc, parameter);
        DWORD error = ::GetLastError();
        dialog.setRunning(false);
        if (window->bigIcon) ::DestroyIcon(window->bigIcon);
        if (window->smallIcon) ::DestroyIcon(window->smallIcon);
        for (HICON icon : window->controlIcons) ::DestroyIcon(icon);
        _windows.pop_back();
        if (result == -1)
            throw SystemException("Cannot create the dialog window", std::to_string(dialog.templateId()),
                                  static_cast<int>(error));
        return static_cast<Result>(result);
    }

    void endDialog(Dialog& dialog, Result result) override
    {
        if (HWND hwnd = windowOf(dialog)) ::EndDialog(hwnd, static_cast<INT_PTR>(result));
    }

    std::string windowText(const Dialog& dialog) const override { return fromWide(windowTextOf(windowOf(dialog))); }

    void setWindowText(Dialog& dialog, const std::string& text) override
    {
        if (HWND hwnd = windowOf(dialog)) ::SetWindowTextW(hwnd, toWide(text).c_str());
    }

    std::string controlText(const Dialog& dialog, int id) const override
    {
        return fromWide(windowTextOf(control(dialog, id)));
    }

    void setControlText(Dialog& dialog, int id, const std::string& text) override
    {
        // An edit control notifies its dialog of the change (EN_CHANGE) by itself; check boxes and
        // combo boxes changed by code do not, which is the contract.
        HWND hwnd = control(dialog, id);
        if (!hwnd) return;
        // The edit control capitalises text set by code too, but the upper-case style is for what
        // the user types: code's text is shown as given, so the style stands aside meanwhile (an
        // edit control takes its style changes at once).
        const LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
        const bool upperCase = (style & ES_UPPERCASE) && isEdit(hwnd);
        if (upperCase) ::SetWindowLongW(hwnd, GWL_STYLE, style & ~ES_UPPERCASE);
        ::SetWindowTextW(hwnd, toWide(text).c_str());
        if (upperCase) ::SetWindowLongW(hwnd, GWL_STYLE, style);
    }

    bool isControlEnabled(const Dialog& dialog, int id) const override
    {
        HWND hwnd = control(dialog, id);
        return hwnd && ::IsWindowEnabled(hwnd);
    }

    void enableControl(Dialog& dialog, int id, bool enable) override
    {
        if (HWND hwnd = control(dialog, id)) ::EnableWindow(hwnd, enable ? TRUE : FALSE);
    }

    bool isControlVisible(const Dialog& dialog, int id) const override
    {
        // The control's own style: during OnInitDialog the dialog itself is not yet on screen.
        HWND hwnd = control(dialog, id);
        return hwnd && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE);
    }

    void showControl(Dialog& dialog, int id, bool show) override
    {
        if (HWND hwnd = control(dialog, id)) ::ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    }

    bool isChecked(const Dialog& dialog, int id) const override
    {
        HWND hwnd = control(dialog, id);
        return hwnd && ::SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    void setChecked(Dialog& dialog, int id, bool checked) override
    {
        if (HWND hwnd = control(dialog, id))
            ::SendMessageW(hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    int comboSelection(const Dialog& dialog, int id) const override
    {
        HWND hwnd = control(dialog, id);
        return hwnd ? static_cast<int>(::SendMessageW(hwnd, CB_GETCURSEL, 0, 0)) : -1;
    }

    void setComboSelection(Dialog& dialog, int id, int index) override
    {
        // Windows clears the selection for an index outside the list; Wine keeps the old one, so
        // such an index is made the -1 that clears it on both.
        HWND hwnd = control(dialog, id);
        if (!hwnd) return;
        const LRESULT count = ::SendMessageW(hwnd, CB_GETCOUNT, 0, 0);
        if (index < 0 || index >= count) index = -1;
        ::SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }

    void setFocus(Dialog& dialog, int id) override
    {
        // WM_NEXTDLGCTL rather than SetFocus: the dialog manager then also moves the default
        // button's frame and selects an edit box's text, as Tab does.
        HWND hwnd = windowOf(dialog);
        HWND item = control(dialog, id);
        if (hwnd && item) ::SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
    }

    void setTimer(Dialog& dialog, unsigned id, unsigned periodMs) override
    {
        if (HWND hwnd = windowOf(dialog)) ::SetTimer(hwnd, id, periodMs, nullptr);
    }

    void killTimer(Dialog& dialog, unsigned id) override
    {
        if (HWND hwnd = windowOf(dialog)) ::KillTimer(hwnd, id);
    }

    bool offerAbout(Dialog& dialog, const std::string& text) override
    {
        // The window menu exists only with the template's WS_SYSMENU. "&" marks the mnemonic in
        // a menu as everywhere on Win32, so the text goes in as it is.
        HWND hwnd = windowOf(dialog);
        if (!hwnd || text.empty() || !(::GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU)) return false;
        HMENU menu = ::GetSystemMenu(hwnd, FALSE);
        if (!menu) return false;
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, ABOUT_COMMAND, toWide(text).c_str());
        return true;
    }

    void setIcon(Dialog& dialog, int iconResourceId) override
    {
        if (Win32Window* window = find(dialog)) {
            window->iconId = iconResourceId;
            loadIcons(*window);
        }
    }

    Result messageBox(Dialog* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                      MessageButtons buttons) override
    {
        UINT type = buttons == MessageButtons::YesNo          ? MB_YESNO
                    : buttons == MessageButtons::YesNoDefaultNo ? MB_YESNO | MB_DEFBUTTON2
                                                                : MB_OK;
        switch (icon) {
        case MessageIcon::Error: type |= MB_ICONERROR; break;
        case MessageIcon::Warning: type |= MB_ICONWARNING; break;
        case MessageIcon::Question: type |= MB_ICONQUESTION; break;
        case MessageIcon::Information: type |= MB_ICONINFORMATION; break;
        case MessageIcon::None: break;
        }
        HWND ownerWindow = owner ? windowOf(*owner) : nullptr;
        // Without a window of ours on screen the box must come to the front by itself: the
        // program was started by a browser or the shell, which keeps the focus otherwise.
        if (!ownerWindow) type |= MB_SETFOREGROUND;
        const int answer = ::MessageBoxW(ownerWindow, toWide(text).c_str(), toWide(caption).c_str(), type);
        if (answer == 0)
            Logger::get("UI").error("The message box \"" + caption + "\" failed with error " +
                                    std::to_string(::GetLastError()));
        return resultOfMessageBox(answer, buttons);
    }

    std::optional<std::string> openFileDialog(Dialog* owner, const FileOpenRequest& request) override
    {
        // Long enough for any path the system accepts.
        std::vector<wchar_t> file(32768, L'\0');
        std::wstring initial = toWide(request.initialName);
        if (initial.size() < file.size()) std::copy(initial.begin(), initial.end(), file.begin());
        std::wstring title = toWide(request.title);
        const bool programs = request.filter == FileFilter::Programs;
        // Two strings, each ended by a zero, and a zero after the last pair.
        static const wchar_t programFilter[] = L"Programs (*.exe)\0*.exe\0All files (*.*)\0*.*\0";
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = owner ? windowOf(*owner) : nullptr;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
        ofn.lpstrFilter = programs ? programFilter : nullptr;
        ofn.lpstrDefExt = programs ? L"exe" : nullptr;
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                    (request.fileMustExist ? OFN_FILEMUSTEXIST : 0);
        if (!::GetOpenFileNameW(&ofn)) {
            if (DWORD error = ::CommDlgExtendedError())
                Logger::get("UI").error("The file dialog failed with error " + std::to_string(error));
            return std::nullopt;
        }
        return fromWide(file.data());
    }

    bool openUrl(const std::string& url) override
    {
        auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return result > 32;
    }

    std::string loadString(int id) const override
    {
        const wchar_t* text = nullptr;
        // With a zero buffer size LoadStringW hands out the resource's own read-only text.
        int length = ::LoadStringW(_module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
        if (length > 0 && text) return fromWide(std::wstring(text, static_cast<std::size_t>(length)));
        return findString(id);
    }

    // For Win32Testing.h.
    const Win32Window* windowIn(HWND hwnd) const
    {
        for (const auto& window : _windows)
            if (hwnd && window->hwnd == hwnd) return window.get();
        return nullptr;
    }

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            auto* window = reinterpret_cast<Win32Window*>(lParam);
            ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(window));
            window->hwnd = hwnd;
            return window->backend->onInitDialog(*window);
        }
        auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
        if (!window) return FALSE;
        return window->backend->onMessage(*window, message, wParam);
    }

    INT_PTR onInitDialog(Win32Window& window)
    {
        centre(window.hwnd);
        // A window of its own (not over another of ours) comes to the front: the program was
        // started by a browser or the shell, and the user's typing must reach it, not them.
        if (!::GetWindow(window.hwnd, GW_OWNER)) ::SetForegroundWindow(window.hwnd);
        if (window.table) fillFromTable(window);
        else fillFromInitData(window);
        window.dialog->setRunning(true);
        bool setFocus = guarded("OnInitDialog", [&] { return window.dialog->OnInitDialog(); });
        return setFocus ? TRUE : FALSE;
    }

    INT_PTR onMessage(Win32Window& window, UINT message, WPARAM wParam)
    {
        HWND hwnd = window.hwnd;
        Dialog& dialog = *window.dialog;
        switch (message) {
        case WM_COMMAND:
            if (auto notification = notificationOf(HIWORD(wParam)))
                guarded("command", [&] { dialog.dispatchCommand(LOWORD(wParam), *notification); });
            return TRUE;
        case WM_TIMER:
            guarded("OnTimer", [&] { dialog.OnTimer(static_cast<unsigned>(wParam)); });
            return TRUE;
        case WM_SYSCOMMAND:
            // Close is left to the dialog manager, which makes it IDCANCEL and so OnCancel.
            if ((wParam & 0xFFF0) != ABOUT_COMMAND) return FALSE;
            guarded("OnAbout", [&] { dialog.dispatchWindowCommand(WindowCommand::About); });
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_PAINT:
            // Minimised, the window shows its icon in place of the controls.
            if (::IsIconic(hwnd) && window.bigIcon) {
                paintIcon(window);
                return TRUE;
            }
            return FALSE;
        case WM_DPICHANGED:
            // Moved to a monitor of another scale: the icons are picked again for it; the
            // system scales the dialog, its controls and its font itself.
            if (window.iconId) loadIcons(window);
            return FALSE;
        case WM_QUERYDRAGICON:
            // One of the messages whose answer a dialog procedure returns directly.
            return reinterpret_cast<INT_PTR>(window.smallIcon ? window.smallIcon : window.bigIcon);
        default:
            return FALSE;
        }
    }

    // Templates place a dialog at 0,0; users expect it in the middle of the window that opened it
    // or, for the first one, of the screen's work area.
    static void centre(HWND hwnd)
    {
        MONITORINFO monitor{sizeof(monitor)};
        if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
        RECT area = monitor.rcWork;
        HWND owner = ::GetWindow(hwnd, GW_OWNER);
        if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
        RECT own;
        ::GetWindowRect(hwnd, &own);
        const int width = own.right - own.left;
        const int height = own.bottom - own.top;
        // Never off the top-left of the work area, where the caption could not be reached.
        const int x = std::max<int>(area.left + (area.right - area.left - width) / 2, monitor.rcWork.left);
        const int y = std::max<int>(area.top + (area.bottom - area.top - height) / 2, monitor.rcWork.top);
        ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    static void paintIcon(const Win32Window& window)
    {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window.hwnd, &paint);
        ::SendMessageW(window.hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT client;
        ::GetClientRect(window.hwnd, &client);
        int cx = metricFor(window.hwnd, SM_CXICON);
        int cy = metricFor(window.hwnd, SM_CYICON);
        int x = (client.right - client.left - cx + 1) / 2;
        int y = (client.bottom - client.top - cy + 1) / 2;
        ::DrawIcon(dc, x, y, window.bigIcon);
        ::EndPaint(window.hwnd, &paint);
    }

    // The items of the template's combo and list boxes: records of a control id, a message in
    // 16-bit numbering, a byte count and the item text with its terminating zero, ended by a zero
    // id. Records that do not fit the resource end the walk.
    void fillFromInitData(const Win32Window& window) const
    {
        HRSRC info = ::FindResourceW(_module, MAKEINTRESOURCEW(window.dialog->templateId()), MAKEINTRESOURCEW(RT_DLGINIT));
        HGLOBAL handle = info ? ::LoadResource(_module, info) : nullptr;
        const auto* data = handle ? static_cast<const unsigned char*>(::LockResource(handle)) : nullptr;
        if (!data) return;
        const std::size_t size = ::SizeofResource(_module, info);
        std::size_t at = 0;
        auto word = [&](std::size_t offset) { return static_cast<WORD>(data[offset] | (data[offset + 1] << 8)); };
        while (at + 2 <= size) {
            WORD id = word(at);
            if (id == 0 || at + 8 > size) break;
            WORD command = word(at + 2);
            std::uint32_t length = word(at + 4) | (static_cast<std::uint32_t>(word(at + 6)) << 16);
            at += 8;
            if (length > size - at) break;
            std::string text(reinterpret_cast<const char*>(data + at), length);
            at += length;
            if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
            HWND item = ::GetDlgItem(window.hwnd, id);
            if (!item) continue;
            if (command == WIN16_CB_ADDSTRING)
                ::SendMessageW(item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
            else if (command == WIN16_LB_ADDSTRING)
                ::SendMessageW(item, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
        }
    }

    // A table's combo box items and the registered icons of its icon controls, which a resource
    // template has in its DLGINIT data and icon resources. The controls are paired with the
    // window's children in creation order, since ids such as the labels' -1 need not be unique.
    void fillFromTable(Win32Window& window) const
    {
        const int size = metricFor(window.hwnd, SM_CXICON);
        HWND item = ::GetWindow(window.hwnd, GW_CHILD);
        for (const ControlTemplate* c : tableControlOrder(*window.table)) {
            if (!item) break;
            for (const auto& text : c->items)
                ::SendMessageW(item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
            if (c->kind == ControlKind::Icon && !::SendMessageW(item, STM_GETICON, 0, 0)) {
                const std::string* data = findIcon(std::atoi(c->text.c_str()));
                if (HICON icon = data ? iconFromIcoFile(*data, size, size) : nullptr) {
                    window.controlIcons.push_back(icon);
                    ::SendMessageW(item, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
                }
            }
            item = ::GetWindow(item, GW_HWNDNEXT);
        }
    }

    // The window's big and small icon from its icon resource, each picked from the resource's
    // images at the size the window's monitor uses, so that neither the title bar nor the task
    // switcher shows a scaled image.
    void loadIcons(Win32Window& window) const
    {
        HICON big = loadIcon(window.hwnd, window.iconId, SM_CXICON, SM_CYICON);
        HICON small = loadIcon(window.hwnd, window.iconId, SM_CXSMICON, SM_CYSMICON);
        if (big) ::SendMessageW(window.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        if (small) ::SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
        if (big) {
            if (window.bigIcon) ::DestroyIcon(window.bigIcon);
            window.bigIcon = big;
        }
        if (small) {
            if (window.smallIcon) ::DestroyIcon(window.smallIcon);
            window.smallIcon = small;
        }
    }

    // From the executable's icon resource or, where it has none, the registered .ico bytes.
    HICON loadIcon(HWND hwnd, int id, int metricX, int metricY) const
    {
        const int cx = metricFor(hwnd, metricX), cy = metricFor(hwnd, metricY);
        if (auto icon = static_cast<HICON>(::LoadImageW(_module, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)))
            return icon;
        const std::string* data = findIcon(id);
        return data ? iconFromIcoFile(*data, cx, cy) : nullptr;
    }

    Win32Window* find(const Dialog& dialog) const
    {
        for (auto it = _windows.rbegin(); it != _windows.rend(); ++it)
            if ((*it)->dialog == &dialog) return it->get();
        return nullptr;
    }

    HWND windowOf(const Dialog& dialog) const
    {
        Win32Window* window = find(dialog);
        return window ? window->hwnd : nullptr;
    }

    HWND control(const Dialog& dialog, int id) const
    {
        HWND hwnd = windowOf(dialog);
        return hwnd ? ::GetDlgItem(hwnd, id) : nullptr;
    }

    HMODULE _module;
    std::vector<std::unique_ptr<Win32Window>> _windows; // the running dialogs, innermost last
};

} // namespace

std::unique_ptr<Backend> createDesktopBackend()
{
    return std::make_unique<Win32Backend>();
}

namespace Win32Testing {

namespace {
const Win32Window* windowIn(HWND hwnd)
{
    const auto* win32 = dynamic_cast<const Win32Backend*>(&backend());
    return win32 ? win32->windowIn(hwnd) : nullptr;
}
} // namespace

Dialog* dialogOf(HWND window)
{
    const Win32Window* found = windowIn(window);
    return found ? found->dialog : nullptr;
}

int iconOf(HWND window)
{
    const Win32Window* found = windowIn(window);
    return found ? found->iconId : 0;
}

} // namespace Win32Testing

} // namespace Tovra::UI

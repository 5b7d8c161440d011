// Each dialog template as the resource compiler put it into the executable, opened for real and
// compared control by control with the template tables (which the resource tests hold against
// the .rc file): class, id, text, the styles that change behaviour, position and size through
// MapDialogRect, and the tab order.
#include "WindowTestSupport.h"
#include "resource.h"

#include "Tovra/Exception.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

const wchar_t* expectedClass(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit: return L"Edit";
    case ControlKind::ComboBox: return L"ComboBox";
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox: return L"Button";
    default: return L"Static";
    }
}

// The styles of the template that the window must carry, as (template flag, window style bit).
struct StyleBit {
    unsigned flag;
    LONG bit;
    bool editsOnly;
};
constexpr StyleBit STYLE_BITS[] = {
    {ControlFlag::ReadOnly, ES_READONLY, true},     {ControlFlag::Password, ES_PASSWORD, true},
    {ControlFlag::DigitsOnly, ES_NUMBER, true},     {ControlFlag::UpperCase, ES_UPPERCASE, true},
    {ControlFlag::AutoScroll, ES_AUTOHSCROLL, true}, {ControlFlag::TabStop, WS_TABSTOP, false},
    {ControlFlag::GroupStart, WS_GROUP, false},
};

void expectControlMatches(HWND dialog, HWND window, const ControlTemplate& c, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(className(window), expectedClass(c.kind));
    EXPECT_EQ(static_cast<short>(::GetDlgCtrlID(window)), c.id);
    const LONG style = ::GetWindowLongW(window, GWL_STYLE);
    if (c.kind != ControlKind::Edit && c.kind != ControlKind::ComboBox && c.kind != ControlKind::Icon) {
        EXPECT_EQ(windowText(window), wide(c.text));
    }
    for (const StyleBit& s : STYLE_BITS) {
        if (s.editsOnly && c.kind != ControlKind::Edit) continue;
        EXPECT_EQ((style & s.bit) != 0, (c.flags & s.flag) != 0) << "style bit 0x" << std::hex << s.bit;
    }
    const LONG type = style & 0x0F;
    switch (c.kind) {
    case ControlKind::Button:
        EXPECT_EQ(type, (c.flags & ControlFlag::DefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
    case ControlKind::CheckBox: EXPECT_EQ(type, BS_AUTOCHECKBOX); break;
    case ControlKind::GroupBox: EXPECT_EQ(type, BS_GROUPBOX); break;
    case ControlKind::Icon: EXPECT_EQ(style & SS_TYPEMASK, SS_ICON); break;
    case ControlKind::ComboBox: EXPECT_EQ(style & 0x3, CBS_DROPDOWNLIST); break;
    case ControlKind::Static:
        EXPECT_EQ((style & SS_ENDELLIPSIS) == SS_ENDELLIPSIS, (c.flags & ControlFlag::EndEllipsis) != 0);
        EXPECT_EQ((style & SS_NOPREFIX) != 0, (c.flags & ControlFlag::NoPrefix) != 0);
        break;
    default: break;
    }
    EXPECT_EQ((style & WS_VISIBLE) != 0, (c.flags & ControlFlag::Hidden) == 0);

    // The dialog manager scales a control's position and size each on its own (not its right and
    // bottom edges), so they are compared that way.
    RECT actual;
    ::GetWindowRect(window, &actual);
    ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&actual), 2);
    const RECT position = dialogUnitsToPixels(dialog, c.x, c.y, 0, 0);
    const RECT size = dialogUnitsToPixels(dialog, 0, 0, c.cx, c.cy);
    EXPECT_EQ(actual.left, position.left);
    EXPECT_EQ(actual.top, position.top);
    // An icon control takes the size of its icon. A drop-down list's template height is that of
    // its opened list; the closed box has the height of one line.
    if (c.kind != ControlKind::Icon) {
        EXPECT_EQ(actual.right - actual.left, size.right);
    }
    if (c.kind != ControlKind::ComboBox && c.kind != ControlKind::Icon) {
        EXPECT_EQ(actual.bottom - actual.top, size.bottom);
    }
}

class TemplateWindowTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(TemplateWindowTest, OpensAsItsTemplateDescribes)
{
    const DialogTemplate* t = findDialogTemplate(GetParam());
    ASSERT_NE(t, nullptr);
    Dialog dialog(GetParam()); // no handlers: what the template alone makes
    const Result result = runDriven(dialog, wide(t->caption), [&](HWND w) {
        EXPECT_EQ(windowText(w), wide(t->caption));
        const SIZE client = clientSize(w);
        const RECT wanted = dialogUnitsToPixels(w, 0, 0, t->cx, t->cy);
        EXPECT_EQ(client.cx, wanted.right);
        EXPECT_EQ(client.cy, wanted.bottom);
        const LONG style = ::GetWindowLongW(w, GWL_STYLE);
        EXPECT_EQ((style & WS_SYSMENU) != 0, (t->flags & DialogFlag::CloseBox) != 0);
        EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, (t->flags & DialogFlag::MinimizeBox) != 0);
        EXPECT_EQ((::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, (t->flags & DialogFlag::ShowInTaskbar) != 0);

        const std::vector<HWND> controls = children(w);
        EXPECT_EQ(controls.size(), t->controls.size());
        for (std::size_t i = 0; i < std::min(controls.size(), t->controls.size()); ++i)
            expectControlMatches(w, controls[i], t->controls[i], "control " + std::to_string(i) + " (id " +
                                                                   std::to_string(t->controls[i].id) + ")");
        for (const ControlTemplate& c : t->controls) {
            if (c.kind != ControlKind::ComboBox) continue;
            std::vector<std::wstring> items;
            for (const auto& item : c.items) items.push_back(wide(item));
            EXPECT_EQ(comboItems(w, c.id), items) << "items of combo box " << c.id;
        }
        if (!t->tabOrder().empty()) {
            EXPECT_EQ(tabOrder(w), t->tabOrder());
        }
        screenshotAs(w, "template-" + std::to_string(GetParam()));
        pressKey(w, VK_ESCAPE);
    });
    EXPECT_EQ(result, Result::Cancel);
}

INSTANTIATE_TEST_SUITE_P(AllDialogs, TemplateWindowTest, ::testing::Values(IDD_ABOUTBOX, IDD_STATUS, IDD_SETTINGS, IDD_LOGIN),
                         [](const auto& info) { return "Template" + std::to_string(info.param); });

} // namespace
} // namespace QuorvexTest

namespace QuorvexTest {
namespace {

using BackendWindowTest = WindowTest;

// A handler's exception stays inside the window procedure: logged, and the dialog goes on.
class ThrowingAboutDlg : public Dialog {
public:
    ThrowingAboutDlg() : Dialog(IDD_ABOUTBOX)
    {
        onClicked(IDC_WEBSITE, [this] {
            ++clicks;
            throw Tovra::RuntimeException("a handler failed");
        });
    }
    void OnTimer(unsigned) override { throw std::runtime_error("a timer failed"); }
    bool OnInitDialog() override
    {
        setTimer(7, 50);
        return true;
    }
    std::atomic<int> clicks{0};
};

TEST_F(BackendWindowTest, AnExceptionInAHandlerLeavesTheDialogRunning)
{
    ThrowingAboutDlg dlg;
    const Result result = runDriven(dlg, L"About Quorvan Helper", [&](HWND w) {
        click(w, IDC_WEBSITE);
        click(w, IDC_WEBSITE);
        waitUntil([&] { return dlg.clicks == 2; }, "both clicks were handled", WINDOW_TIMEOUT);
        EXPECT_TRUE(::IsWindowVisible(w));
        click(w, IDOK);
    });
    EXPECT_EQ(result, Result::OK);
}

// The manifest in the resources: version 6 of the common controls (visual styles) and per-monitor
// DPI awareness, for the program and for these tests, which link the same resources.
TEST_F(BackendWindowTest, TheManifestBringsCommonControlsSixAndPerMonitorDpiAwareness)
{
    Dialog dlg(IDD_ABOUTBOX);
    runDriven(dlg, L"About Quorvan Helper", [&](HWND w) {
        // The common controls that the program's own calls reach (the manifest redirects them).
        HMODULE comctl = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&::InitCommonControlsEx)), &comctl);
        ASSERT_NE(comctl, nullptr);
        // Version 6 lives in its side-by-side assembly (Wine's reports 5 from DllGetVersion even
        // there, so the assembly is what tells).
        wchar_t file[MAX_PATH] = L"";
        ::GetModuleFileNameW(comctl, file, MAX_PATH);
        std::wstring path(file);
        std::transform(path.begin(), path.end(), path.begin(), ::towlower);
        EXPECT_NE(path.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
            << std::string(path.begin(), path.end());
        DPI_AWARENESS_CONTEXT context = ::GetWindowDpiAwarenessContext(w);
        EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
        pressKey(w, VK_ESCAPE);
    });
}

} // namespace
} // namespace QuorvexTest

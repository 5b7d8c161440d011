// Linux only: what the GTK back end shows beyond the contract suite: the layout of forms shaped as
// the program's, the widgets' flags, the window's decorations, the file filter, no display.
#include "GtkDriver.h"
#include "TestDisplay.h"

#include "Tovra/Exception.h"
#include "Tovra/UI/Dialog.h"
#include "gtk/GtkLayout.h"
#include "gtk/GtkTesting.h"

#include <gtest/gtest.h>

#include <atk/atk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

using namespace Tovra::UI;
using namespace Tovra::UI::Testing;

namespace {

constexpr int IDD_LOGIN_FORM = 9201, IDD_SETTINGS_FORM = 9202, IDD_STATUS_FORM = 9203, IDD_OWNED = 9204;
constexpr int IDC_CONNECTING = 30, IDC_USER = 31, IDC_PASS = 32, IDC_LOGIN = 33, IDC_OPTIONS = 34, IDC_HINT = 35,
              IDC_USE_PORT = 36, IDC_PORT = 37, IDC_USE_ADDRESS = 38, IDC_ADDRESS = 39, IDC_ABOUT = 40,
              IDC_SSH = 41, IDC_BROWSE = 42, IDC_CHOICE = 43, IDC_PROXY = 44, IDC_PROXY_PORT = 45,
              IDC_PROXY_USER = 46, IDC_PROXY_PASS = 47, IDC_ROUTE = 48, IDC_TARGET = 49;
// Only labels that tests look up get an id; the other labels use -1.
constexpr int USER_LABEL = 60, PASS_LABEL = 61, PROXY_LABEL = 62;
// IDR_ICON is also the about form's Icon control text, as a decimal string.
constexpr int IDD_ABOUT_FORM = 9205, IDR_ICON = 9290;

using namespace ControlFlag;
// The flags every edit field in these forms shares.
constexpr unsigned FIELD = TabStop | AutoScroll;

// labelFor comes before items here, unlike the aggregate's order, so a label can name its field
// without an item list. 0 means the control labels nothing.
ControlTemplate c(int id, ControlKind kind, std::string text, int x, int y, int cx, int cy, unsigned flags,
                  int labelFor = 0, std::vector<std::string> items = {})
{
    return {id, kind, std::move(text), x, y, cx, cy, flags, std::move(items), labelFor};
}

// The program's login dialog as its .rc file places it (labels named by their fields), in
// template order, which is not the order on screen.
DialogTemplate loginForm()
{
    // The size is 274 by 257 in template units, and the flags are 0, so the window has no close
    // box; WidgetsFollowTheTemplatesFlagsAndMnemonics checks that.
    DialogTemplate t{IDD_LOGIN_FORM, "Quorvan Connection", "MS Shell Dlg", 8, 0, 0, 274, 257, 0, {}};
    // The first static holds a literal '&' and '_' under NoPrefix, to check they are shown as
    // written. The port and address edits start Disabled.
    t.controls = {
        c(IDC_USER, ControlKind::Edit, "", 54, 40, 206, 14, FIELD),
        c(IDC_PASS, ControlKind::Edit, "", 54, 59, 206, 14, FIELD | Password),
        c(IDC_LOGIN, ControlKind::Edit, "", 54, 108, 206, 14, FIELD),
        c(IDC_OPTIONS, ControlKind::Edit, "", 54, 127, 206, 14, FIELD),
        c(IDC_USE_PORT, ControlKind::CheckBox, "Use specific local &port number:", 14, 186, 109, 10, TabStop),
        c(IDC_PORT, ControlKind::Edit, "", 128, 186, 37, 14, FIELD | DigitsOnly | Disabled),
        c(OK_BUTTON, ControlKind::Button, "Connect", 160, 236, 50, 14, TabStop | DefaultButton),
        c(CANCEL_BUTTON, ControlKind::Button, "Cancel", 217, 236, 50, 14, TabStop),
        c(IDC_CONNECTING, ControlKind::Static, "Connecting to a_device.example.com & more, with a name long enough to be cut",
          7, 7, 260, 13, EndEllipsis | NoPrefix | GroupStart),
        c(USER_LABEL, ControlKind::Static, "&Username:", 14, 41, 37, 8, 0, IDC_USER),
        c(PASS_LABEL, ControlKind::Static, "Pass&word:", 14, 60, 37, 8, 0, IDC_PASS),
        c(-1, ControlKind::Static, "SSH &Login:", 14, 109, 37, 8, 0, IDC_LOGIN),
        c(-1, ControlKind::Static, "&Options:", 14, 128, 37, 8, 0, IDC_OPTIONS),
        c(IDC_HINT, ControlKind::Static, "These command-line options will be passed to ssh.", 57, 144, 202, 12,
          EndEllipsis | GroupStart),
        c(-1, ControlKind::GroupBox, "Quorvan Credentials", 7, 25, 260, 58, 0),
        c(-1, ControlKind::GroupBox, "Application", 7, 92, 260, 68, 0),
        c(IDC_USE_ADDRESS, ControlKind::CheckBox, "Use different local IP &address:", 14, 205, 109, 10, TabStop),
        c(IDC_ADDRESS, ControlKind::Edit, "", 128, 204, 104, 14, FIELD | UpperCase | Disabled),
        c(-1, ControlKind::GroupBox, "Network", 7, 170, 260, 57, 0),
    };
    return t;
}

DialogTemplate settingsForm()
{
    // This form has a close box, a read-only path edit with preset text, and a three-item combo.
    // Each label names its field.
    DialogTemplate t{IDD_SETTINGS_FORM, "Quorvan Helper - Settings", "MS Shell Dlg", 8, 0, 0, 377, 235, DialogFlag::CloseBox, {}};
    t.controls = {
        c(IDC_SSH, ControlKind::Edit, "/usr/bin/ssh", 57, 26, 286, 14, FIELD | ReadOnly),
        c(IDC_BROWSE, ControlKind::Button, "...", 348, 26, 15, 14, TabStop),
        c(IDC_CHOICE, ControlKind::ComboBox, "", 57, 127, 106, 47, TabStop, 0,
          {"Don't use a proxy", "Use system proxy settings", "Use custom proxy settings"}),
        c(IDC_PROXY, ControlKind::Edit, "", 57, 146, 220, 14, FIELD),
        c(IDC_PROXY_PORT, ControlKind::Edit, "", 319, 146, 43, 14, FIELD | DigitsOnly),
        c(IDC_PROXY_USER, ControlKind::Edit, "", 57, 165, 150, 14, FIELD),
        c(IDC_PROXY_PASS, ControlKind::Edit, "", 255, 165, 107, 14, FIELD | Password),
        c(IDC_ABOUT, ControlKind::Button, "&About...", 7, 214, 50, 14, TabStop),
        c(OK_BUTTON, ControlKind::Button, "OK", 265, 214, 50, 14, TabStop | DefaultButton),
        c(CANCEL_BUTTON, ControlKind::Button, "Cancel", 320, 214, 50, 14, TabStop),
        c(-1, ControlKind::GroupBox, "Applications", 7, 7, 363, 97, 0),
        c(-1, ControlKind::GroupBox, "Web Proxy", 7, 113, 363, 91, 0),
        c(-1, ControlKind::Static, "&SSH Client:", 13, 27, 36, 8, 0, IDC_SSH),
        c(-1, ControlKind::Static, "&Use Proxy:", 13, 128, 36, 8, 0, IDC_CHOICE),
        c(PROXY_LABEL, ControlKind::Static, "A&ddress:", 13, 147, 28, 8, 0, IDC_PROXY),
        c(-1, ControlKind::Static, "&Port:", 295, 147, 17, 8, 0, IDC_PROXY_PORT),
        c(-1, ControlKind::Static, "Sign &in as:", 13, 166, 40, 8, 0, IDC_PROXY_USER),
        c(-1, ControlKind::Static, "Pass&word:", 214, 166, 36, 8, 0, IDC_PROXY_PASS),
        c(-1, ControlKind::Static, "Leave the name empty to sign in to the proxy as the current user.", 57, 185, 305, 8, 0),
    };
    return t;
}

DialogTemplate statusForm()
{
    // The route text has newline characters, so it becomes a label of three lines. The layout test
    // expects its "Proxy:" label to sit at its top.
    DialogTemplate t{IDD_STATUS_FORM, "Quorvan Helper", "MS Shell Dlg", 8, 0, 0, 302, 97,
                     DialogFlag::CloseBox | DialogFlag::MinimizeBox | DialogFlag::ShowInTaskbar, {}};
    t.controls = {
        c(-1, ControlKind::Static, "Target Device:", 8, 7, 56, 8, 0),
        c(IDC_TARGET, ControlKind::Static, "db_1 & co", 66, 7, 228, 8, NoPrefix | GroupStart),
        c(-1, ControlKind::Static, "Proxy:", 8, 19, 56, 8, 0),
        c(IDC_ROUTE, ControlKind::Static, "http://proxy-a:8080\nhttp://proxy-b:8080\nDIRECT", 66, 19, 228, 24,
          NoPrefix | GroupStart),
    };
    return t;
}

DialogTemplate aboutForm()
{
    // The Icon control's text is IDR_ICON as a decimal string, which ties it to the icon
    // registerForms registers.
    DialogTemplate t{IDD_ABOUT_FORM, "About Quorvan Helper", "MS Shell Dlg", 8, 0, 0, 285, 100, DialogFlag::CloseBox, {}};
    t.controls = {
        c(OK_BUTTON, ControlKind::Button, "OK", 228, 79, 50, 14, TabStop | DefaultButton | GroupStart),
        c(IDC_ABOUT, ControlKind::Button, "Website...", 7, 79, 50, 14, TabStop),
        c(-1, ControlKind::Icon, std::to_string(IDR_ICON), 14, 14, 20, 20, 0),
        c(IDC_TARGET, ControlKind::Static, "Quorvan Helper 1.0.0.0", 14, 44, 236, 8, NoPrefix | GroupStart),
        c(-1, ControlKind::Static, "Copyright (C) 2026 Quorvan Project", 14, 56, 235, 8, 0),
    };
    return t;
}

std::string programIcon()
{
    // Reads the whole file as bytes. A file that cannot be opened yields an empty string.
    std::ifstream in(TOVRA_UI_TEST_ICON, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void registerForms()
{
    // The icon is registered before the about template that refers to it.
    registerIcon(IDR_ICON, programIcon());
    registerDialogTemplate(aboutForm());
    registerDialogTemplate(loginForm());
    registerDialogTemplate(settingsForm());
    registerDialogTemplate(statusForm());
    // A copy of the status form that keeps only CloseBox, so it lacks ShowInTaskbar and
    // MinimizeBox. The owned-window test relies on that.
    DialogTemplate owned = statusForm();
    owned.id = IDD_OWNED;
    owned.flags = DialogFlag::CloseBox;
    registerDialogTemplate(owned);
}

// right() and bottom() are exclusive edges.
struct Box {
    int x, y, width, height;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
};

// The offset is taken relative to the top-level window and the size from the allocation, so all
// boxes share the window's space. It is only meaningful once the window has been allocated.
Box boxOf(GtkWidget* widget)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    return {x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

bool overlap(const Box& a, const Box& b)
{
    // The comparisons are strict, so edges that only touch do not count. Example: a at x 0 with
    // width 10 and b at x 10 give 10 < 10, which is false, so there is no overlap.
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// What a user would call a broken window: a control cut off (smaller than it needs), reaching out
// of the window, or lying over another control.
void expectNothingCutOffOrOverlapping(const GtkDialogWindow& window)
{
    const Box whole = boxOf(window.window);
    GdkRectangle screen;
    // Compares the window with the primary monitor's work area, not with the whole screen.
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gtk_widget_get_display(window.window)), &screen);
    EXPECT_LE(whole.width, screen.width);
    EXPECT_LE(whole.height, screen.height);
    std::vector<std::pair<const GtkControl*, Box>> shown;
    for (const auto& control : window.controls) {
        GtkWidget* w = control->widget;
        if (!gtk_widget_is_visible(w)) continue;
        const Box b = boxOf(w);
        const std::string name = control->text + " (" + std::to_string(control->source->id) + ")";
        int minWidth = 0, minHeight = 0;
        gtk_widget_get_preferred_width(w, &minWidth, nullptr);
        // The minimum height is asked for the actual width, because a wrapped label needs more
        // lines when it is narrow.
        gtk_widget_get_preferred_height_for_width(w, b.width, &minHeight, nullptr);
        EXPECT_GE(b.width, minWidth) << name;
        EXPECT_GE(b.height, minHeight) << name;
        EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.right() <= whole.width && b.bottom() <= whole.height) << name;
        // Group boxes are left out of the overlap check, since they enclose other controls by
        // design.
        if (control->source->kind != ControlKind::GroupBox) shown.emplace_back(control.get(), b);
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(overlap(shown[i].second, shown[j].second))
                << shown[i].first->source->id << " " << shown[i].first->text << " / " << shown[j].first->source->id << " "
                << shown[j].first->text;
}

// The driver member is built first and installs the back end, and the constructor body then
// registers the forms.
class GtkBackendTest : public ::testing::Test {
protected:
    GtkBackendTest() { registerForms(); }
    // Puts back the font and scale of the first cases, so a large-font case does not reach later
    // tests.
    void TearDown() override { setFont("DejaVu Sans 10", 96); }

    static void setFont(const char* font, int dpi)
    {
        // gtk-xft-dpi is given in 1024ths, so 96 dpi is 98304.
        g_object_set(gtk_settings_get_default(), "gtk-font-name", font, "gtk-xft-dpi", dpi * 1024, nullptr);
    }

    // Runs the dialog; check sees its window once it is up, then the dialog is cancelled.
    void inspect(int templateId, const std::function<void(GtkDialogWindow&)>& check,
                 const std::function<bool(Dialog&)>& init = {})
    {
        // Lets a test run code in OnInitDialog, before the window is shown. Without init, it
        // returns true.
        struct Inspected : Dialog {
            using Dialog::Dialog;
            bool OnInitDialog() override { return init ? init(*this) : true; }
            std::function<bool(Dialog&)> init;
        } dialog(templateId);
        dialog.init = init;
        // After check returns, no script has ended the dialog, so the driver cancels it.
        driver.onDialog(templateId, [&] { check(*GtkTesting::innermost()); });
        dialog.doModal();
    }

    GtkDriver driver;
};

// Runs without a window and checks only the plan that GtkLayout::arrange computes from template
// coordinates.
TEST(GtkLayoutTest, FormsKeepTheirRowsColumnsAndButtonSides)
{
    const DialogTemplate t = settingsForm();
    const GtkLayout::Plan plan = GtkLayout::arrange(t);
    // Finds a control by its text, or by its id written as a string. That covers the combo and
    // edits, whose text is empty.
    auto index = [&](const std::string& text) {
        for (std::size_t i = 0; i < t.controls.size(); ++i)
            if (t.controls[i].text == text || std::to_string(t.controls[i].id) == text) return i;
        throw Tovra::NotFoundException(text);
    };
    auto cellOf = [&](const GtkLayout::Box& box, const std::string& text) {
        for (const auto& cell : box.cells)
            if (cell.control == index(text)) return cell;
        throw Tovra::NotFoundException(text);
    };
    // The two group boxes are the dialog's rows; the buttons are its button row, About on the left.
    ASSERT_EQ(plan.dialog.rows, 2);
    EXPECT_EQ(plan.leftButtons, std::vector<std::size_t>{index("&About...")});
    EXPECT_EQ(plan.rightButtons, (std::vector<std::size_t>{index("OK"), index("Cancel")}));

    // Group boxes are keyed by their index in the template.
    const GtkLayout::Box& proxy = plan.groups.at(index("Web Proxy"));
    EXPECT_EQ(proxy.rows, 4);
    struct Expected {
        std::string control;
        int row, column, span;
        bool stretch;
    };
    // The proxy address field spans columns 1 to 3 and stops at the "Port:" label in column 4. The
    // port field and the password field stretch to the row's end, and the note spans five columns
    // under the fields.
    for (const Expected& e : std::vector<Expected>{
             {"&Use Proxy:", 0, 0, 1, false},
             {std::to_string(IDC_CHOICE), 0, 1, 1, false},
             {"A&ddress:", 1, 0, 1, false},
             {std::to_string(IDC_PROXY), 1, 1, 3, false}, // up to the "Port:" label's column
             {"&Port:", 1, 4, 1, false},
             {std::to_string(IDC_PROXY_PORT), 1, 5, 1, true},
             {"Pass&word:", 2, 2, 1, false},
             {std::to_string(IDC_PROXY_PASS), 2, 3, 3, true},
             {"Leave the name empty to sign in to the proxy as the current user.", 3, 1, 5, true},
         }) {
        SCOPED_TRACE(e.control);
        const GtkLayout::Cell cell = cellOf(proxy, e.control);
        EXPECT_EQ(std::tie(cell.row, cell.column, cell.span, cell.stretch), std::tie(e.row, e.column, e.span, e.stretch));
    }
    // The path field runs up to the browse button, which keeps its own size.
    const GtkLayout::Box& apps = plan.groups.at(index("Applications"));
    EXPECT_TRUE(cellOf(apps, std::to_string(IDC_SSH)).stretch);
    EXPECT_FALSE(cellOf(apps, "...").stretch);

    // A label beside a text of several lines sits at its top.
    const DialogTemplate s = statusForm();
    const GtkLayout::Plan status = GtkLayout::arrange(s);
    EXPECT_TRUE(status.leftButtons.empty() && status.rightButtons.empty());
    // cells[2] is the third control in template order, the "Proxy:" label beside the three-line
    // route text.
    EXPECT_TRUE(status.dialog.cells[2].top);  // "Proxy:"
    EXPECT_FALSE(status.dialog.cells[0].top); // "Target Device:"
}

TEST_F(GtkBackendTest, FormsFitTheirTextsAtEveryFontSizeAndScale)
{
    struct Case {
        int templateId;
        const char* font;
        int dpi;
        const char* screenshot;
        // Only the long status case sets this. OnInitDialog writes it into IDC_TARGET before the
        // window is shown.
        const char* value = nullptr; // a status text set by code
    };
    const char* failure = "proxy auto-configuration failed: cannot fetch http://wpad.corp.example.com/wpad.dat: "
                          "Connection refused; using DIRECT (the system's settings name no other proxy)";
    // The desktop's own font, the same at 150 %, and a large font as for poor sight.
    for (const Case& k : {Case{IDD_LOGIN_FORM, "DejaVu Sans 10", 96, "gtk-login"},
                          Case{IDD_LOGIN_FORM, "DejaVu Sans 10", 144, "gtk-login-150"},
                          Case{IDD_LOGIN_FORM, "DejaVu Sans 16", 96, "gtk-login-large"},
                          Case{IDD_SETTINGS_FORM, "DejaVu Sans 10", 96, "gtk-settings"},
                          Case{IDD_SETTINGS_FORM, "DejaVu Sans 10", 144, "gtk-settings-150"},
                          Case{IDD_SETTINGS_FORM, "DejaVu Sans 16", 96, "gtk-settings-large"},
                          Case{IDD_STATUS_FORM, "DejaVu Sans 10", 96, "gtk-status"},
                          Case{IDD_STATUS_FORM, "DejaVu Sans 10", 96, "gtk-status-long", failure},
                          Case{IDD_ABOUT_FORM, "DejaVu Sans 10", 96, "gtk-about"}}) {
        SCOPED_TRACE(k.screenshot);
        // The font is set before inspect, so the window is built with it.
        setFont(k.font, k.dpi);
        inspect(k.templateId, [&](GtkDialogWindow& window) {
            GtkTesting::saveScreenshot(window.window, screenshotPath(k.screenshot));
            expectNothingCutOffOrOverlapping(window);
            // A long text wraps in its place rather than widening the window past its template.
            if (k.value) {
                // The long failure text must wrap, keeping the window under 600 pixels wide.
                EXPECT_LT(boxOf(window.window).width, 600);
                EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window.control(IDC_TARGET)->widget)), k.value);
            }
            // A label and its field share a row.
            for (const auto& control : window.controls) {
                if (!control->source->labelFor) continue;
                const Box label = boxOf(control->widget), field = boxOf(window.control(control->source->labelFor)->widget);
                // The label and its field must overlap vertically, and the label must end before
                // the field begins.
                EXPECT_TRUE(label.y < field.bottom() && field.y < label.bottom()) << control->text;
                EXPECT_LT(label.right(), field.x) << control->text;
            }
            // The fields of the form's first labels line up, across group boxes too.
            std::map<int, std::set<int>> fieldStarts;
            for (const auto& control : window.controls)
                if (control->source->labelFor)
                    fieldStarts[control->source->x].insert(boxOf(window.control(control->source->labelFor)->widget).x);
            if (!fieldStarts.empty()) {
                EXPECT_EQ(fieldStarts.begin()->second.size(), 1u);
            }
            // The status form has no OK button, so it has no button row to check.
            if (!window.control(OK_BUTTON)) return;
            // The button row: OK (and Cancel after it) at the right edge; the left button (About,
            // Website) at the left, on the same line.
            const Box whole = boxOf(window.window);
            const Box ok = boxOf(window.control(OK_BUTTON)->widget);
            Box last = ok;
            if (GtkControl* cancel = window.control(CANCEL_BUTTON)) {
                last = boxOf(cancel->widget);
                EXPECT_EQ(ok.y, last.y);
                EXPECT_LT(ok.right(), last.x);
            }
            // The last button must end within 30 pixels of the window's right edge.
            EXPECT_GT(last.right(), whole.width - 30);
            if (GtkControl* left = window.control(IDC_ABOUT)) {
                // The left button must start within 30 pixels of the left edge, on OK's line.
                EXPECT_LT(boxOf(left->widget).x, 30);
                EXPECT_EQ(boxOf(left->widget).y, ok.y);
            }
        }, [&](Dialog& dialog) {
            if (k.value) backend().setControlText(dialog, IDC_TARGET, k.value);
            return true;
        });
    }
}

TEST_F(GtkBackendTest, WidgetsFollowTheTemplatesFlagsAndMnemonics)
{
    inspect(IDD_LOGIN_FORM, [](GtkDialogWindow& window) {
        auto widget = [&](int id) { return window.control(id)->widget; };
        // Password gives an entry that hides its text, while a plain field stays visible.
        EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(widget(IDC_PASS))));
        EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(widget(IDC_USER))));
        EXPECT_FALSE(gtk_widget_get_sensitive(widget(IDC_PORT)));
        // EndEllipsis gives ellipsizing at the end, and NoPrefix leaves the label with no mnemonic
        // key (VoidSymbol).
        EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(widget(IDC_CONNECTING))), PANGO_ELLIPSIZE_END);
        // "&" and "_" of a text shown as it is stay as they are; mnemonics become GTK's.
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(IDC_CONNECTING))),
                     "Connecting to a_device.example.com & more, with a name long enough to be cut");
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(widget(IDC_CONNECTING))), GDK_KEY_VoidSymbol);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(USER_LABEL))), "Username:");
        // "&Username:" gives the key u, and "Pass&word:" gives w and points at the password field.
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(widget(USER_LABEL))), GDK_KEY_u);
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(widget(PASS_LABEL))), GDK_KEY_w);
        EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(widget(PASS_LABEL))), widget(IDC_PASS));
        // A check box keeps its text as a GTK mnemonic label, with the '&' turned into '_'.
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget(IDC_USE_PORT))), "Use specific local _port number:");
        // Assistive technology reads the label as the field's name.
        AtkObject* label = gtk_widget_get_accessible(widget(USER_LABEL));
        AtkRelationSet* relations = atk_object_ref_relation_set(label);
        AtkRelation* labelFor = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABEL_FOR);
        ASSERT_NE(labelFor, nullptr);
        GPtrArray* targets = atk_relation_get_target(labelFor);
        ASSERT_EQ(targets->len, 1u);
        EXPECT_EQ(g_ptr_array_index(targets, 0), gtk_widget_get_accessible(widget(IDC_USER)));
        // atk_object_ref_relation_set returns a new reference, which is released here.
        g_object_unref(relations);
        // A window without a close box has none, yet Escape still cancels (the contract suite).
        EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(window.window)));
    });
    inspect(IDD_SETTINGS_FORM, [](GtkDialogWindow& window) {
        // A ReadOnly field is not editable, and typing into it fails with IllegalStateException.
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(window.control(IDC_SSH)->widget)));
        EXPECT_TRUE(gtk_window_get_deletable(GTK_WINDOW(window.window)));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(window.control(IDC_SSH)->widget)), "/usr/bin/ssh");
        EXPECT_THROW(GtkTesting::type(IDC_SSH, "x"), Tovra::IllegalStateException);
    });
}

TEST_F(GtkBackendTest, SetFocusSelectsAnEditsTextAndTimersGoWithTheWindow)
{
    std::vector<guint> sources;
    inspect(IDD_SETTINGS_FORM, [&](GtkDialogWindow& window) {
        int start = -1, end = -1;
        EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(window.control(IDC_SSH)->widget), &start, &end));
        // 0 to 12 is the whole of "/usr/bin/ssh", which has 12 characters, so setFocus selected
        // all of it.
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 12));
        // Copies the GLib source ids while the window is still up.
        for (const auto& [id, source] : window.timers) sources.push_back(source);
    }, [](Dialog& dialog) {
        backend().setFocus(dialog, IDC_SSH);
        // The 60 s periods keep the timers from firing during the test.
        backend().setTimer(dialog, 1, 60000);
        backend().setTimer(dialog, 2, 60000);
        return false;
    });
    ASSERT_EQ(sources.size(), 2u);
    // Once doModal has returned, neither source exists in the default main context.
    for (guint source : sources) EXPECT_EQ(g_main_context_find_source_by_id(nullptr, source), nullptr);
}

TEST_F(GtkBackendTest, TabFollowsTheTemplateOrderAndMnemonicsReachTheirFields)
{
    inspect(IDD_LOGIN_FORM, [&](GtkDialogWindow&) {
        // The focus starts at IDC_USER, the first tab stop. The connecting text is not a tab stop,
        // and the disabled port and address edits are skipped.
        std::vector<int> order{driver.focus()};
        for (int i = 0; i < 7; ++i) {
            GtkTesting::pressKey(GDK_KEY_Tab);
            order.push_back(driver.focus());
        }
        GtkTesting::pressKey(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
        order.push_back(driver.focus());
        // Tab follows template order, not screen order, so IDC_USE_ADDRESS comes after Cancel.
        // Shift+Tab then goes back to Cancel.
        EXPECT_EQ(order, (std::vector<int>{IDC_USER, IDC_PASS, IDC_LOGIN, IDC_OPTIONS, IDC_USE_PORT, OK_BUTTON,
                                           CANCEL_BUTTON, IDC_USE_ADDRESS, CANCEL_BUTTON}));
        // A label's mnemonic takes the focus to its field.
        GtkTesting::pressKey(GDK_KEY_w, GDK_MOD1_MASK);
        EXPECT_EQ(driver.focus(), IDC_PASS);
        GtkTesting::pressKey(GDK_KEY_o, GDK_MOD1_MASK);
        EXPECT_EQ(driver.focus(), IDC_OPTIONS);
    });
}

TEST_F(GtkBackendTest, OwnedWindowsStayOffTheTaskBarUnlessTheTemplateSaysOtherwise)
{
    struct Seen {
        bool skipTaskbar = false;
        GtkWindow* transientFor = nullptr;
        GtkWindow* window = nullptr;
        GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    };
    std::vector<Seen> seen;
    auto record = [&](GtkDialogWindow& w) {
        GtkWindow* gw = GTK_WINDOW(w.window);
        seen.push_back({static_cast<bool>(gtk_window_get_skip_taskbar_hint(gw)), gtk_window_get_transient_for(gw), gw,
                        gtk_window_get_type_hint(gw)});
    };
    // These two scripts are registered before the settings dialog runs; each only records its
    // window and returns, so its dialog is cancelled.
    driver.onDialog(IDD_OWNED, [&] { record(*GtkTesting::innermost()); });
    driver.onDialog(IDD_STATUS_FORM, [&] { record(*GtkTesting::innermost()); });
    inspect(IDD_SETTINGS_FORM, [&](GtkDialogWindow& w) {
        record(w);
        // The nested dialogs run from inside the settings script, which makes the settings window
        // their owner.
        Dialog(IDD_OWNED).doModal();
        Dialog(IDD_STATUS_FORM).doModal();
    });
    ASSERT_EQ(seen.size(), 3u);
    // The expected values: the settings window has no owner and stays on the task bar. The owned
    // copy is a transient dialog kept off the task bar. The status form is on the task bar through
    // ShowInTaskbar and has a normal hint because of MinimizeBox.
    EXPECT_FALSE(seen[0].skipTaskbar); // the first window of the program
    EXPECT_EQ(seen[0].transientFor, nullptr);
    EXPECT_TRUE(seen[1].skipTaskbar);
    EXPECT_EQ(seen[1].transientFor, seen[0].window);
    EXPECT_EQ(seen[1].hint, GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_FALSE(seen[2].skipTaskbar); // ShowInTaskbar
    EXPECT_EQ(seen[2].hint, GDK_WINDOW_TYPE_HINT_NORMAL); // MinimizeBox
}

TEST_F(GtkBackendTest, TheAboutMenuAndTheIconShowInTheTitleBar)
{
    inspect(IDD_SETTINGS_FORM, [&](GtkDialogWindow& window) {
        GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window.window));
        std::vector<int> sizes;
        for (GList* i = icons; i; i = i->next) sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
        g_list_free(icons);
        // Every image of the .ico file, for the window manager to pick from.
        EXPECT_GE(sizes.size(), 7u);
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16), sizes.end());
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), 48), sizes.end());
        // The '&' becomes GTK's '_', and the literal '_' in the offered text is doubled.
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(window.aboutItem)), "_About Quorvan__Helper...");
        GtkTesting::saveScreenshot(window.window, screenshotPath("gtk-settings-header-bar"));
        // The menu is a window of its own (with a translucent shadow that the display without a
        // compositor cannot show over the dialog): it is photographed alone.
        GtkWidget* menu = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(window.menuButton)));
        gtk_button_clicked(GTK_BUTTON(window.menuButton));
        // The menu only shows after the main loop has run, so this waits up to 5 s for it to be
        // mapped.
        EXPECT_TRUE(GtkTesting::runUntil([&] { return gtk_widget_get_mapped(menu); }, std::chrono::seconds(5)));
        GtkTesting::saveScreenshot(gtk_widget_get_toplevel(menu), screenshotPath("gtk-settings-menu"));
        // Closing the menu before check returns lets the dialog be cancelled.
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_menu_button_get_popup(GTK_MENU_BUTTON(window.menuButton))));
    }, [](Dialog& dialog) {
        // offerAbout and setIcon are called in OnInitDialog, before the window is shown.
        backend().offerAbout(dialog, "&About Quorvan_Helper...");
        backend().setIcon(dialog, IDR_ICON);
        return true;
    });
}

TEST_F(GtkBackendTest, MessageBoxesShowTheirKindAndDefaultToNoWhereAsked)
{
    bool looked = false;
    // The callback sees the GTK message dialog before it is answered.
    driver.lookAtMessageBoxes([&](GtkMessageDialog* box) {
        GtkTesting::saveScreenshot(GTK_WIDGET(box), screenshotPath("gtk-message-box"));
        GtkWidget* image = nullptr;
        // gtk_message_dialog_get_image is deprecated, so the deprecation warning is silenced
        // around it.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        image = gtk_message_dialog_get_image(box);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gchar* icon = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(image), const_cast<const gchar**>(&icon), nullptr);
        // MessageIcon::Warning maps to the "dialog-warning" icon name.
        EXPECT_STREQ(icon, "dialog-warning");
        // With YesNoDefaultNo, the No button is the default.
        EXPECT_TRUE(gtk_widget_has_default(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_NO)));
        looked = true;
    });
    // The user closes the box, and a YesNoDefaultNo question then answers No.
    driver.answerMessageBox(std::nullopt);
    const Result answer = backend().messageBox(nullptr, "The server's certificate is not trusted.\r\nConnect anyway?",
                                               "Quorvan Helper", MessageIcon::Warning, MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(answer, Result::No);
    EXPECT_TRUE(looked);
    ASSERT_EQ(driver.messageBoxes().size(), 1u);
    // The CRLF in the text is recorded as a plain LF.
    EXPECT_EQ(driver.messageBoxes()[0].text, "The server's certificate is not trusted.\nConnect anyway?");
}

TEST_F(GtkBackendTest, ProgramsAreTheFilesTheUserMayExecute)
{
    namespace fs = std::filesystem;
    // The process id in the directory name keeps test runs from sharing the directory.
    const fs::path dir = fs::temp_directory_path() / ("ui-programs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "tool") << "#!/bin/sh\n";
    std::ofstream(dir / "notes.txt") << "text\n";
    // Only the "tool" file gets the owner's execute bit. The text file keeps its default
    // permissions.
    fs::permissions(dir / "tool", fs::perms::owner_all);
    GtkFileFilter* filter = newProgramsFilter();
    // Sinks the filter's floating reference, so the unref at the end frees it.
    g_object_ref_sink(filter);
    auto lists = [&](const fs::path& path) {
        const std::string name = path.string();
        // Only the file name is filled in, and the contains flag says so.
        GtkFileFilterInfo info{GTK_FILE_FILTER_FILENAME, name.c_str(), nullptr, nullptr, nullptr};
        return gtk_file_filter_filter(filter, &info) != FALSE;
    };
    EXPECT_TRUE(lists(dir / "tool"));
    EXPECT_FALSE(lists(dir / "notes.txt"));
    EXPECT_FALSE(lists(dir)); // a folder is navigated, not chosen
    g_object_unref(filter);
    fs::remove_all(dir);
}

// A fresh process, as GTK cannot be initialised a second time: without any display the desktop
// back end refuses to start with a text that says why.
TEST(GtkDisplayTest, NoDisplayIsASystemExceptionThatSaysSo)
{
    // The threadsafe style re-runs the test binary for the child, so GTK starts there from
    // scratch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child removes both display variables. createDesktopBackend must throw SystemException,
    // whose text goes to stderr, and the child exits with 3. An exit with 0 means no exception was
    // thrown and fails the test, and the pattern checks that the text names both variables.
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            try {
                createDesktopBackend();
            } catch (const Tovra::SystemException& e) {
                std::cerr << e.displayText() << std::endl;
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "no desktop display.*DISPLAY.*WAYLAND_DISPLAY");
}

} // namespace

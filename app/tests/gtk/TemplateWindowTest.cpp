// Linux only: each of the program's dialog templates, generated from the .rc file, opened as a GTK
// window without any handlers and compared control by control with its table: every control
// there with its text, state and kind, labels leading to their fields, combo box items, the tab
// order, and nothing cut off, out of the window or lying over another control.
#include "GtkWindowTestSupport.h"
#include "resource.h"

#include "Tovra/UI/DialogTemplate.h"

#include <gdk/gdkkeysyms.h>

using namespace Tovra::UI;

namespace QuorvexTest {
namespace {

// Coordinates are relative to the toplevel window. The comparisons in overlaps are strict, so
// boxes that only share an edge do not overlap: x 0 width 10 ends at 10, and a box at x 10 fails
// 10 < 10.
struct Box {
    int x, y, width, height;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool overlaps(const Box& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
};

Box boxOf(GtkWidget* widget)
{
    // Left at 0 if gtk_widget_translate_coordinates cannot relate the two widgets.
    int x = 0, y = 0;
    // The widget's origin is translated into toplevel coordinates; the size is its allocation,
    // which is the space it actually got.
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    return {x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

// The text the user reads on the control, mnemonic markers gone.
std::string readText(GtkWidget* widget)
{
    // gtk_label_get_text returns the text with its mnemonic underscores removed, which is what the
    // template's parsed text is compared with.
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    if (GTK_IS_ENTRY(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
    if (GTK_IS_FRAME(widget)) {
        const char* label = gtk_frame_get_label(GTK_FRAME(widget));
        // A frame without a label gives null, read as empty.
        return label ? label : "";
    }
    if (GTK_IS_BUTTON(widget)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        // A button's text is that of its label child; a button holding anything else reads as
        // empty.
        return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
    }
    return "";
}

std::vector<std::string> comboItems(GtkWidget* combo)
{
    std::vector<std::string> items;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    // Walks every row of the model and reads column 0 as a string; a null cell becomes an empty
    // item, and each string is freed once it has been copied.
    for (bool more = gtk_tree_model_get_iter_first(model, &it); more; more = gtk_tree_model_iter_next(model, &it)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        items.push_back(text ? text : "");
        g_free(text);
    }
    return items;
}

// Static, and any kind not listed, is expected to be a GtkLabel.
GType expectedType(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit: return GTK_TYPE_ENTRY;
    case ControlKind::ComboBox: return GTK_TYPE_COMBO_BOX_TEXT;
    case ControlKind::CheckBox: return GTK_TYPE_CHECK_BUTTON;
    case ControlKind::Button: return GTK_TYPE_BUTTON;
    case ControlKind::GroupBox: return GTK_TYPE_FRAME;
    case ControlKind::Icon: return GTK_TYPE_IMAGE;
    case ControlKind::Static: break;
    }
    return GTK_TYPE_LABEL;
}

void expectControlMatches(const GtkControl& control, const GtkDialogWindow& window)
{
    const ControlTemplate& c = *control.source;
    GtkWidget* w = control.widget;
    SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
    // The check also accepts subtypes, so a GtkCheckButton would pass where a Button is expected.
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(w, expectedType(c.kind))) << G_OBJECT_TYPE_NAME(w);
    EXPECT_EQ(gtk_widget_get_visible(w), (c.flags & ControlFlag::Hidden) == 0);
    EXPECT_EQ(gtk_widget_get_sensitive(w), (c.flags & ControlFlag::Disabled) == 0);
    // Icons have no text, and combo boxes are compared by their items below.
    if (c.kind != ControlKind::Icon && c.kind != ControlKind::ComboBox) {
        // NoPrefix statics and edits show the template text as it is; other controls show it with
        // the mnemonic marker parsed out.
        const bool plain = (c.flags & ControlFlag::NoPrefix) || c.kind == ControlKind::Edit;
        EXPECT_EQ(readText(w), plain ? c.text : parseMnemonic(c.text).text);
    }
    if (c.kind == ControlKind::Edit) {
        EXPECT_EQ(gtk_editable_get_editable(GTK_EDITABLE(w)), (c.flags & ControlFlag::ReadOnly) == 0);
        EXPECT_EQ(gtk_entry_get_visibility(GTK_ENTRY(w)), (c.flags & ControlFlag::Password) == 0);
    }
    if (c.kind == ControlKind::ComboBox) {
        EXPECT_EQ(comboItems(w), c.items);
    }
    if (c.kind == ControlKind::Icon) {
        EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(w)), GTK_IMAGE_PIXBUF);
    }
    if (c.kind == ControlKind::Static && c.labelFor != 0) {
        const GtkControl* field = window.control(c.labelFor);
        ASSERT_NE(field, nullptr);
        // A label that leads to a field must have that field's widget as its mnemonic target.
        EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(w)), field->widget);
        const MnemonicText mnemonic = parseMnemonic(c.text);
        if (mnemonic.index >= 0) {
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(w)),
                      gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guchar>(mnemonic.text[mnemonic.index]))));
        }
    }
}

// What a user would call a broken window: a control smaller than it needs, reaching out of the
// window, or lying over another one.
void expectNothingCutOffOrOverlapping(const GtkDialogWindow& window)
{
    // The toplevel's own box starts at 0,0, so only its width and height serve as the bounds for
    // every control.
    const Box whole = boxOf(window.window);
    std::vector<std::pair<const GtkControl*, Box>> shown;
    for (const auto& control : window.controls) {
        GtkWidget* w = control->widget;
        // Hidden controls take no space and are skipped.
        if (!gtk_widget_is_visible(w)) continue;
        const Box b = boxOf(w);
        SCOPED_TRACE("control " + std::to_string(control->source->id) + " \"" + control->source->text + "\"");
        int minWidth = 0, minHeight = 0;
        gtk_widget_get_preferred_width(w, &minWidth, nullptr);
        // The minimum height is asked for at the width the control got, so a wrapping label is
        // judged by the lines it needs at that width.
        gtk_widget_get_preferred_height_for_width(w, b.width, &minHeight, nullptr);
        EXPECT_GE(b.width, minWidth);
        EXPECT_GE(b.height, minHeight);
        EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.right() <= whole.width && b.bottom() <= whole.height);
        // Group boxes still have to fit and stay inside, but are left out of the overlap pairs
        // because they enclose other controls.
        if (control->source->kind != ControlKind::GroupBox) shown.emplace_back(control.get(), b);
    }
    // Every pair of remaining controls is compared once, and both are named when they overlap.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].second.overlaps(shown[j].second))
                << shown[i].first->source->id << " \"" << shown[i].first->source->text << "\" and "
                << shown[j].first->source->id << " \"" << shown[j].first->source->text << "\"";
}

// The parameter is a dialog resource id.
class TemplateWindowTest : public GtkWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(TemplateWindowTest, OpensAsItsTemplateDescribes)
{
    const DialogTemplate* t = findDialogTemplate(GetParam());
    // Stops the test if the id has no generated template.
    ASSERT_NE(t, nullptr);
    Dialog dialog(GetParam()); // no handlers: what the template alone makes
    const Result result = run(dialog, [&] {
        const GtkDialogWindow& w = window();
        EXPECT_EQ(caption(), t->caption);
        EXPECT_EQ(gtk_window_get_deletable(GTK_WINDOW(w.window)), (t->flags & DialogFlag::CloseBox) != 0);
        // Equal counts first, so indexing the template's controls by i stays in range.
        ASSERT_EQ(w.controls.size(), t->controls.size());
        for (std::size_t i = 0; i < t->controls.size(); ++i) {
            // Controls must come in template order, since the tab order check below relies on it.
            EXPECT_EQ(w.controls[i]->source->id, t->controls[i].id) << "control " << i;
            expectControlMatches(*w.controls[i], w);
        }
        expectNothingCutOffOrOverlapping(w);

        // Tab visits the tab stops in template order, from the first, and comes round again.
        if (const std::vector<int> wanted = t->tabOrder(); !wanted.empty()) {
            // Starts with the control focused on opening, then presses Tab once per tab stop and
            // expects the focus to wrap back: wanted {10, 20, 30} must give {10, 20, 30, 10}.
            std::vector<int> order{driver.focus()};
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                GtkTesting::pressKey(GDK_KEY_Tab);
                order.push_back(driver.focus());
            }
            std::vector<int> roundTrip = wanted;
            roundTrip.push_back(wanted.front());
            EXPECT_EQ(order, roundTrip);
        }
        screenshot("template-" + std::to_string(GetParam()));
        // Escape closes a handler-less dialog, giving Cancel.
        driver.escape();
    });
    EXPECT_EQ(result, Result::Cancel);
}

// Each case is named after its resource id, as in "Template" followed by the number.
INSTANTIATE_TEST_SUITE_P(AllDialogs, TemplateWindowTest, ::testing::Values(IDD_ABOUTBOX, IDD_STATUS, IDD_SETTINGS, IDD_LOGIN),
                         [](const auto& info) { return "Template" + std::to_string(info.param); });

} // namespace
} // namespace QuorvexTest

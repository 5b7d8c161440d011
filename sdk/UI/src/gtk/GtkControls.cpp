// Linux only (GTK back end): a dialog's window and controls made from its template.
#include "GtkBackend.h"
#include "GtkLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace Tovra::UI {

namespace {

constexpr int ROW_SPACING = 6;
constexpr int COLUMN_SPACING = 12;
constexpr int MARGIN = 12;
// A dialog unit is a quarter of the dialog font's average character width.
constexpr int UNITS_PER_CHARACTER = 4;
// An entry's natural width: narrow boxes keep their proportion (a port number's box stays
// small), wide ones are only as wide as a screen at a large font allows; a box that runs to the
// right edge of its form takes the width left over anyway. GTK's average character is wider
// than a dialog font's, hence more units per character than the dialog unit's definition.
constexpr int UNITS_PER_ENTRY_CHARACTER = 6;
constexpr int MAX_ENTRY_CHARACTERS = 30;
// Taller than this (dialog units), a label holds several lines and wraps.
constexpr int ONE_LINE = 14;
// The icon control's size in pixels, as the Win32 dialog manager shows an ICON statement.
constexpr int ICON_PIXELS = 32;

bool has(const GtkControl& c, unsigned flag)
{
    return (c.source->flags & flag) != 0;
}

void onClicked(GtkButton*, gpointer data)
{
    auto* c = static_cast<GtkControl*>(data);
    c->window->backend->notify(*c->window, c->source->id, Notification::Clicked);
}

void onEditChanged(GtkEditable*, gpointer data)
{
    auto* c = static_cast<GtkControl*>(data);
    c->window->backend->notify(*c->window, c->source->id, Notification::TextChanged);
}

void onComboChanged(GtkComboBox*, gpointer data)
{
    auto* c = static_cast<GtkControl*>(data);
    c->window->backend->notify(*c->window, c->source->id, Notification::SelectionChanged);
}

// What typing may put into the box: digits only, letters as capitals.
std::string filtered(const GtkControl& c, const std::string& typed)
{
    std::string text = typed;
    if (has(c, ControlFlag::DigitsOnly)) {
        auto notDigit = [](char ch) { return ch < '0' || ch > '9'; };
        text.erase(std::remove_if(text.begin(), text.end(), notDigit), text.end());
    }
    if (has(c, ControlFlag::UpperCase)) {
        gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
        text = upper;
        g_free(upper);
    }
    return text;
}

// Every insertion passes here, typed or pasted; what code sets (byCode) is taken as it is.
void onInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer data)
{
    auto* c = static_cast<GtkControl*>(data);
    if (c->byCode) return;
    const std::string typed(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
    const std::string allowed = filtered(*c, typed);
    if (allowed == typed) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    if (allowed.size() < typed.size() && has(*c, ControlFlag::DigitsOnly)) gtk_widget_error_bell(c->widget);
    if (allowed.empty()) return;
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(onInsertText), data);
    gtk_editable_insert_text(editable, allowed.data(), static_cast<gint>(allowed.size()), position);
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(onInsertText), data);
}

// A label wider than its place goes on in more lines, as a Win32 static text does (which, unlike
// here, cuts off what its height cannot hold); its own length never widens the window.
void wrapWithin(GtkWidget* label, const ControlTemplate& t)
{
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), t.cx / UNITS_PER_CHARACTER);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
}

GtkWidget* makeLabel(GtkControl& c)
{
    const ControlTemplate& t = *c.source;
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    if (t.flags & ControlFlag::EndEllipsis) {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_width_chars(GTK_LABEL(label), std::min(t.cx / UNITS_PER_CHARACTER, 12));
        gtk_label_set_max_width_chars(GTK_LABEL(label), t.cx / UNITS_PER_CHARACTER);
    } else if (t.cy > ONE_LINE) {
        wrapWithin(label, t);
    }
    return label;
}

GtkWidget* makeEdit(GtkControl& c)
{
    const ControlTemplate& t = *c.source;
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), std::clamp(t.cx / UNITS_PER_ENTRY_CHARACTER, 4, MAX_ENTRY_CHARACTERS));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    if (t.flags & ControlFlag::ReadOnly) gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    if (t.flags & ControlFlag::Password) {
        gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
    } else if (t.flags & ControlFlag::DigitsOnly) {
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_DIGITS);
    }
    gtk_entry_set_text(GTK_ENTRY(entry), t.text.c_str());
    if (t.flags & (ControlFlag::DigitsOnly | ControlFlag::UpperCase))
        g_signal_connect(entry, "insert-text", G_CALLBACK(onInsertText), &c);
    c.notifyHandler = g_signal_connect(entry, "changed", G_CALLBACK(onEditChanged), &c);
    return entry;
}

GtkWidget* makeCombo(GtkControl& c)
{
    GtkWidget* combo = gtk_combo_box_text_new();
    for (const auto& item : c.source->items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
    c.notifyHandler = g_signal_connect(combo, "changed", G_CALLBACK(onComboChanged), &c);
    return combo;
}

GtkWidget* makeIcon(GtkControl& c)
{
    GtkWidget* image = gtk_image_new();
    GList* images = loadIconImages(std::atoi(c.source->text.c_str()));
    GdkPixbuf* best = nullptr;
    // The image made for the size, else the nearest larger one scaled down.
    for (GList* i = images; i; i = i->next) {
        auto* p = static_cast<GdkPixbuf*>(i->data);
        const int w = gdk_pixbuf_get_width(p);
        if (!best || (w >= ICON_PIXELS && (gdk_pixbuf_get_width(best) < ICON_PIXELS || w < gdk_pixbuf_get_width(best))))
            best = p;
    }
    if (best) {
        GdkPixbuf* shown = gdk_pixbuf_scale_simple(best, ICON_PIXELS, ICON_PIXELS, GDK_INTERP_BILINEAR);
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), shown);
        g_object_unref(shown);
    }
    g_list_free_full(images, g_object_unref);
    return image;
}

GtkWidget* makeWidget(GtkControl& c)
{
    switch (c.source->kind) {
    case ControlKind::Static: return makeLabel(c);
    case ControlKind::Edit: return makeEdit(c);
    case ControlKind::ComboBox: return makeCombo(c);
    case ControlKind::Icon: return makeIcon(c);
    case ControlKind::GroupBox: return gtk_frame_new(nullptr);
    case ControlKind::CheckBox: {
        GtkWidget* check = gtk_check_button_new();
        c.notifyHandler = g_signal_connect(check, "clicked", G_CALLBACK(onClicked), &c);
        return check;
    }
    case ControlKind::Button:
    default: {
        GtkWidget* button = gtk_button_new();
        c.notifyHandler = g_signal_connect(button, "clicked", G_CALLBACK(onClicked), &c);
        return button;
    }
    }
}

void place(GtkWidget* widget, const ControlTemplate& t, const GtkLayout::Cell& cell)
{
    const bool fills = cell.stretch || (cell.span > 1 && (t.kind == ControlKind::Edit || t.kind == ControlKind::ComboBox));
    gtk_widget_set_halign(widget, fills || t.kind == ControlKind::GroupBox ? GTK_ALIGN_FILL : GTK_ALIGN_START);
    gtk_widget_set_hexpand(widget, cell.stretch);
    // A row's texts share their first line's baseline, so that a label stays level with its
    // field and with the first line of a text that wraps.
    const bool text = t.kind != ControlKind::GroupBox && t.kind != ControlKind::Icon;
    gtk_widget_set_valign(widget, text ? GTK_ALIGN_BASELINE : cell.top ? GTK_ALIGN_START : GTK_ALIGN_FILL);
    // The texts that run to the form's edge are the ones code fills with values of any length
    // (a server's name, a failure); the short labels of a form's first column never wrap.
    if (t.kind == ControlKind::Static && cell.stretch && !(t.flags & ControlFlag::EndEllipsis)) wrapWithin(widget, t);
}

// The first labels of rows that start at the same place in the template, across group boxes, are
// given one width, so that the fields of one group line up with those of the next.
using LabelColumns = std::map<int, GtkSizeGroup*>;

void alignLabel(LabelColumns& columns, const GtkControl& c, const GtkLayout::Cell& cell)
{
    if (cell.column != 0 || c.source->kind != ControlKind::Static || c.source->labelFor == 0) return;
    GtkSizeGroup*& group = columns[c.source->x];
    if (!group) group = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    gtk_size_group_add_widget(group, c.widget);
}

GtkWidget* gridOf(GtkDialogWindow& window, const GtkLayout::Plan& plan, const GtkLayout::Box& box, LabelColumns& labels)
{
    GtkWidget* grid = gtk_grid_new();
    // Group boxes stand apart from what is above and below them, as their captions need.
    const bool groups = std::any_of(box.cells.begin(), box.cells.end(), [&](const GtkLayout::Cell& cell) {
        return window.controls[cell.control]->source->kind == ControlKind::GroupBox;
    });
    gtk_grid_set_row_spacing(GTK_GRID(grid), groups ? MARGIN : ROW_SPACING);
    gtk_grid_set_column_spacing(GTK_GRID(grid), COLUMN_SPACING);
    for (const auto& cell : box.cells) {
        GtkControl& c = *window.controls[cell.control];
        place(c.widget, *c.source, cell);
        gtk_grid_attach(GTK_GRID(grid), c.widget, cell.column, cell.row, cell.span, 1);
        alignLabel(labels, c, cell);
        if (c.source->kind == ControlKind::GroupBox) {
            GtkWidget* inside = gridOf(window, plan, plan.groups.at(cell.control), labels);
            g_object_set(inside, "margin", MARGIN / 2, "margin-start", MARGIN, "margin-end", MARGIN, nullptr);
            gtk_container_add(GTK_CONTAINER(c.widget), inside);
        }
    }
    gtk_widget_show(grid);
    return grid;
}

GtkWidget* buttonRow(GtkDialogWindow& window, const GtkLayout::Plan& plan)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, ROW_SPACING);
    GtkSizeGroup* sameWidth = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    auto add = [&](std::size_t index) {
        GtkWidget* button = window.controls[index]->widget;
        gtk_size_group_add_widget(sameWidth, button);
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    };
    for (std::size_t i : plan.leftButtons) add(i);
    GtkWidget* gap = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(row), gap, TRUE, TRUE, 0);
    gtk_widget_show(gap);
    for (std::size_t i : plan.rightButtons) add(i);
    g_object_unref(sameWidth);
    gtk_widget_show(row);
    return row;
}

// A label's mnemonic moves the focus to its field, and assistive technology reads the label as the
// field's name (GTK derives both accessible relations from the mnemonic widget).
void pairLabels(GtkDialogWindow& window)
{
    for (auto& c : window.controls) {
        // The template id as accessible id: automation and assistive technology find a control
        // by it, whatever its text or place.
        if (c->source->id > 0)
            atk_object_set_accessible_id(gtk_widget_get_accessible(c->widget), std::to_string(c->source->id).c_str());
        if (c->source->kind != ControlKind::Static || c->source->labelFor == 0) continue;
        if (GtkControl* field = window.control(c->source->labelFor))
            gtk_label_set_mnemonic_widget(GTK_LABEL(c->widget), field->widget);
    }
}

void configureWindow(GtkDialogWindow& window, GtkWindow* owner)
{
    GtkWindow* w = GTK_WINDOW(window.window);
    const unsigned flags = window.source->flags;
    gtk_window_set_title(w, window.source->caption.c_str());
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_deletable(w, (flags & DialogFlag::CloseBox) != 0);
    // Window managers offer minimising for normal windows, not for dialogs. GTK's own title bar
    // (the one with the About menu) offers it only to a window that is neither modal nor owned;
    // a window without an owner has nothing to block, so one that may be minimised is not modal.
    const bool minimizable = (flags & DialogFlag::MinimizeBox) != 0;
    gtk_window_set_type_hint(w, minimizable ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(w, owner || !minimizable);
    if (owner) {
        gtk_window_set_transient_for(w, owner);
        gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
        gtk_window_set_skip_taskbar_hint(w, (flags & DialogFlag::ShowInTaskbar) == 0);
    } else {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    }
}

// A window of few short texts (the About box) would shrink to them; it keeps at least the
// template's width in the window font's characters.
void keepProportion(const GtkDialogWindow& window, GtkWidget* content)
{
    PangoFontMetrics* metrics = pango_context_get_metrics(gtk_widget_get_pango_context(window.window), nullptr, nullptr);
    const int characterWidth = pango_font_metrics_get_approximate_char_width(metrics) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    gtk_widget_set_size_request(content, window.source->cx * characterWidth / UNITS_PER_CHARACTER, -1);
}

} // namespace

std::string gtkMnemonic(const std::string& marked)
{
    const MnemonicText parsed = parseMnemonic(marked);
    std::string text;
    for (std::size_t i = 0; i < parsed.text.size(); ++i) {
        if (static_cast<int>(i) == parsed.index) text += '_';
        text += parsed.text[i];
        if (parsed.text[i] == '_') text += '_';
    }
    return text;
}

void showControlText(GtkControl& c, const std::string& text)
{
    const bool plain = has(c, ControlFlag::NoPrefix);
    switch (c.source->kind) {
    case ControlKind::Static:
        if (plain)
            gtk_label_set_text(GTK_LABEL(c.widget), text.c_str());
        else
            gtk_label_set_text_with_mnemonic(GTK_LABEL(c.widget), gtkMnemonic(text).c_str());
        break;
    case ControlKind::Button:
    case ControlKind::CheckBox:
        gtk_button_set_use_underline(GTK_BUTTON(c.widget), !plain);
        gtk_button_set_label(GTK_BUTTON(c.widget), plain ? text.c_str() : gtkMnemonic(text).c_str());
        break;
    case ControlKind::GroupBox:
        gtk_frame_set_label(GTK_FRAME(c.widget), plain ? text.c_str() : parseMnemonic(text).text.c_str());
        break;
    default: break;
    }
}

void buildWindow(GtkDialogWindow& window, GtkWindow* owner)
{
    window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    configureWindow(window, owner);
    for (const auto& t : window.source->controls) {
        auto c = std::make_unique<GtkControl>();
        c->source = &t;
        c->window = &window;
        c->widget = makeWidget(*c);
        c->text = t.text;
        showControlText(*c, t.text);
        if (t.flags & ControlFlag::Disabled) gtk_widget_set_sensitive(c->widget, FALSE);
        if (!(t.flags & ControlFlag::Hidden)) gtk_widget_show_all(c->widget);
        if ((t.flags & ControlFlag::DefaultButton) && t.kind == ControlKind::Button && !window.defaultButton)
            window.defaultButton = c->widget;
        window.controls.push_back(std::move(c));
    }
    pairLabels(window);

    const GtkLayout::Plan plan = GtkLayout::arrange(*window.source);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    LabelColumns labels;
    GtkWidget* grid = gridOf(window, plan, plan.dialog, labels);
    for (const auto& [x, group] : labels) g_object_unref(group);
    g_object_set(grid, "margin", MARGIN, nullptr);
    gtk_box_pack_start(GTK_BOX(content), grid, TRUE, TRUE, 0);
    if (!plan.leftButtons.empty() || !plan.rightButtons.empty()) {
        GtkWidget* row = buttonRow(window, plan);
        g_object_set(row, "margin", MARGIN, "margin-top", 0, nullptr);
        gtk_box_pack_end(GTK_BOX(content), row, FALSE, FALSE, 0);
    }
    keepProportion(window, content);
    gtk_widget_show(content);
    gtk_container_add(GTK_CONTAINER(window.window), content);
    if (window.defaultButton) {
        gtk_widget_set_can_default(window.defaultButton, TRUE);
        gtk_window_set_default(GTK_WINDOW(window.window), window.defaultButton);
    }
}

} // namespace Tovra::UI

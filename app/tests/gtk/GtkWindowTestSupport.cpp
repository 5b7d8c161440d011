// Linux only: the helpers of the GTK window tests (GtkWindowTestSupport.h).
#include "GtkWindowTestSupport.h"

#include "Tovra/Exception.h"

namespace QuorvexTest {

using namespace Tovra::UI;

// The widget kinds are tried in order: entry, label, text combo box, button. Any other kind throws
// NotFoundException with the id.
std::string GtkWindowTest::shown(int id)
{
    GtkWidget* w = widget(id);
    if (GTK_IS_ENTRY(w)) return gtk_entry_get_text(GTK_ENTRY(w));
    if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
    if (GTK_IS_COMBO_BOX_TEXT(w)) {
        // The active text is a newly allocated copy that must be freed. With nothing selected it
        // is null, which gives "".
        gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w));
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    if (GTK_IS_BUTTON(w)) return gtk_button_get_label(GTK_BUTTON(w));
    throw Tovra::NotFoundException("No text shown by control", std::to_string(id));
}

// A control that is not a label always gives false.
bool GtkWindowTest::wholeTextShown(int id)
{
    GtkWidget* w = widget(id);
    if (!GTK_IS_LABEL(w)) return false;
    if (pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(w)))) return false;
    int needed = 0;
    // This asks the height the label needs at the width it actually got. So a wrapped label given
    // too few lines gives false even when Pango did not ellipsize it.
    gtk_widget_get_preferred_height_for_width(w, gtk_widget_get_allocated_width(w), &needed, nullptr);
    return gtk_widget_get_allocated_height(w) >= needed;
}

void GtkWindowTest::sendCommand(int id)
{
    // The click notification goes straight to the backend, so it arrives even when the button is
    // insensitive.
    GtkTesting::backend().notify(window(), id, Notification::Clicked);
}

void GtkWindowTest::screenshot(const std::string& name)
{
    GtkTesting::saveScreenshot(window().window, Testing::screenshotPath(name));
}

namespace {

// Only Yes, No and OK are mapped. Cancel, closing the box and any other response give
// Result::None.
Result resultOf(gint response)
{
    switch (response) {
    case GTK_RESPONSE_YES: return Result::Yes;
    case GTK_RESPONSE_NO: return Result::No;
    case GTK_RESPONSE_OK: return Result::OK;
    default: return Result::None;
    }
}

// A focused widget that is not a button (a label, say) is passed over in favour of the default
// widget. A box with neither answers None.
Result enterAnswers(GtkDialog* box)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(box));
    if (focus && GTK_IS_BUTTON(focus)) return resultOf(gtk_dialog_get_response_for_widget(box, focus));
    GtkWidget* fallback = gtk_window_get_default_widget(GTK_WINDOW(box));
    return fallback ? resultOf(gtk_dialog_get_response_for_widget(box, fallback)) : Result::None;
}

} // namespace

void GtkWindowTest::look(GtkMessageDialog* box)
{
    BoxMet met;
    // The owner's title is recorded only for a box that is transient for a window; otherwise owner
    // stays empty.
    if (GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(box))) met.owner = gtk_window_get_title(owner);
    // gtk_message_dialog_get_image is deprecated in GTK 3; these macros keep the warning quiet
    // around the call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(box);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const gchar* icon = nullptr;
    if (image && GTK_IS_IMAGE(image) && gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME)
        gtk_image_get_icon_name(GTK_IMAGE(image), &icon, nullptr);
    // A picture is recorded only when it is stored by icon name and is visible.
    if (icon && image && gtk_widget_get_visible(image)) met.picture = icon;
    met.enterAnswers = enterAnswers(GTK_DIALOG(box));
    _boxes.push_back(met);
    const std::size_t index = _boxes.size() - 1;
    // The nth box met uses the name from the nth answerBox call. A box beyond the queued names, or
    // one with an empty name, is not photographed.
    if (index < _boxScreenshots.size() && !_boxScreenshots[index].empty())
        GtkTesting::saveScreenshot(GTK_WIDGET(box), Testing::screenshotPath(_boxScreenshots[index]));
}

} // namespace QuorvexTest

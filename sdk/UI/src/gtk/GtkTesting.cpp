// Linux only (GTK back end): the test accessors of GtkTesting.h.
#include "GtkTesting.h"

#include "Tovra/Exception.h"

#include <gdk/gdkkeysyms.h>

namespace Tovra::UI::GtkTesting {

namespace {

// Every accessor acts on the innermost dialog, so with none running this throws rather than
// returning null.
GtkDialogWindow& running()
{
    GtkDialogWindow* window = innermost();
    if (!window) throw IllegalStateException("No dialog is running");
    return *window;
}

// Looks the id up in the innermost window only; a control of an outer dialog that is still open is
// not found here.
GtkControl& controlOf(int id)
{
    GtkControl* c = running().control(id);
    if (!c) throw NotFoundException("Control", std::to_string(id));
    return *c;
}

void requireUsable(const GtkControl& c, const char* action)
{
    // GTK counts a widget as insensitive or not visible also when one of its ancestors is, so a
    // control inside a hidden or disabled container refuses too.
    if (!gtk_widget_is_sensitive(c.widget) || !gtk_widget_is_visible(c.widget))
        throw IllegalStateException(std::string("Cannot ") + action + " a disabled or hidden control",
                                    std::to_string(c.source->id));
}

void sendKey(GtkWidget* toplevel, GdkEventType type, guint keyval, GdkModifierType modifiers)
{
    GdkWindow* target = gtk_widget_get_window(toplevel);
    if (!target) throw IllegalStateException("The window is not on the display");
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free releases the event's window, so the event takes a reference of its own here.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = modifiers;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Handlers that match keys by hardware code need a code the keymap knows for the keyval; when
    // the keymap has none, the code stays zero.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)), keyval, &keys,
                                          &count) &&
        count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    // The event is marked as coming from the seat's keyboard, as a real key event would be.
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void onDrawn(GtkWidget*, cairo_t*, gpointer data)
{
    *static_cast<bool*>(data) = true;
}

} // namespace

GtkBackend& backend()
{
    // Throws rather than returning null, so tests written for GTK fail plainly when another back
    // end is set.
    auto* gtk = dynamic_cast<GtkBackend*>(&UI::backend());
    if (!gtk) throw IllegalStateException("The dialog back end is not the GTK one");
    return *gtk;
}

GtkDialogWindow* innermost()
{
    const auto& windows = backend().windows();
    return windows.empty() ? nullptr : windows.back().get();
}

GtkWidget* control(int id)
{
    return controlOf(id).widget;
}

void type(int id, const std::string& text)
{
    GtkControl& c = controlOf(id);
    if (c.source->kind != ControlKind::Edit) throw IllegalStateException("Cannot type into a control that is no edit box");
    requireUsable(c, "type into");
    GtkEditable* editable = GTK_EDITABLE(c.widget);
    if (!gtk_editable_get_editable(editable)) throw IllegalStateException("Cannot type into a read-only edit box");
    // Focus comes first, as a user clicks into the box before typing, and deleting from 0 to -1
    // empties the box whole.
    gtk_widget_grab_focus(c.widget);
    gtk_editable_delete_text(editable, 0, -1);
    gint position = 0;
    // One character after the other, as keys arrive.
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        // This is the byte length of one UTF-8 character, for example 2 for "é", so a multi-byte
        // character is never split between insertions.
        const gint length = static_cast<gint>(g_utf8_next_char(p) - p);
        // The cursor is read again on each pass, since a handler on the insertion may have moved
        // it.
        position = gtk_editable_get_position(editable);
        gtk_editable_insert_text(editable, p, length, &position);
        gtk_editable_set_position(editable, position);
    }
}

void click(int id)
{
    GtkControl& c = controlOf(id);
    if (c.source->kind != ControlKind::Button && c.source->kind != ControlKind::CheckBox)
        throw IllegalStateException("Cannot click a control that is no button");
    requireUsable(c, "click");
    gtk_widget_grab_focus(c.widget);
    // Emits the clicked signal as a mouse click would; for a check box this also toggles its
    // state.
    gtk_button_clicked(GTK_BUTTON(c.widget));
}

void select(int id, int index)
{
    GtkControl& c = controlOf(id);
    if (c.source->kind != ControlKind::ComboBox) throw IllegalStateException("Cannot select in a control that is no combo box");
    requireUsable(c, "select in");
    // The bound is the template's item list, not the widget's model.
    if (index < 0 || index >= static_cast<int>(c.source->items.size()))
        throw InvalidArgumentException("No such combo box item", std::to_string(index));
    // Setting the active item emits the combo box's changed signal, as a pick from the list does.
    gtk_combo_box_set_active(GTK_COMBO_BOX(c.widget), index);
}

void pressKey(guint keyval, GdkModifierType modifiers)
{
    GtkWidget* toplevel = running().window;
    sendKey(toplevel, GDK_KEY_PRESS, keyval, modifiers);
    // The press may have ended the dialog; its window is then gone with it.
    if (innermost() && innermost()->window == toplevel)
        sendKey(toplevel, GDK_KEY_RELEASE, keyval, static_cast<GdkModifierType>(modifiers));
}

void close()
{
    GdkWindow* target = gtk_widget_get_window(running().window);
    if (!target) throw IllegalStateException("The window is not on the display");
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(target));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void chooseAbout()
{
    GtkDialogWindow& window = running();
    if (!window.aboutItem) throw IllegalStateException("The window has no About entry");
    gtk_menu_item_activate(GTK_MENU_ITEM(window.aboutItem));
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    bool expired = false;
    // The timeout only sets the flag; it wakes the blocking iteration below once the deadline has
    // passed.
    const guint wake = g_timeout_add(static_cast<guint>(deadline.count()), [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // A timeout that fired has already removed itself by returning G_SOURCE_REMOVE, so only a
    // pending one is removed.
    if (!expired) g_source_remove(wake);
    return done();
}

void saveScreenshot(GtkWidget* toplevel, const std::string& path)
{
    // What the display holds is only complete once the window has been drawn after the last
    // change; a redraw is asked for and awaited.
    bool drawn = false;
    // Connected after the default handler, so the flag is set once the window's own drawing has
    // run.
    const gulong handler = g_signal_connect_after(toplevel, "draw", G_CALLBACK(onDrawn), &drawn);
    gtk_widget_queue_draw(toplevel);
    const bool ok = runUntil([&] { return drawn && gtk_widget_get_mapped(toplevel); }, std::chrono::seconds(5));
    g_signal_handler_disconnect(toplevel, handler);
    if (!ok) throw TimeoutException("The window was not drawn", path);
    // Flushes pending requests to the display server before the pixels are read back.
    gdk_display_sync(gtk_widget_get_display(toplevel));
    GdkWindow* window = gtk_widget_get_window(toplevel);
    GdkPixbuf* image = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!image) throw IOException("Cannot read the window's image", path);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(image, path.c_str(), "png", &error, nullptr);
    g_object_unref(image);
    if (!saved) {
        // The error may be unset on failure; a question mark then stands as the reason.
        std::string reason = error ? error->message : "?";
        if (error) g_error_free(error);
        throw IOException("Cannot save the screenshot " + path, reason);
    }
}

} // namespace Tovra::UI::GtkTesting

// Linux only (GTK back end): modal runs, the control operations, keys, timers and the About entry.
#include "GtkBackend.h"
#include "HandlerGuard.h"

#include "Tovra/Exception.h"
#include "Tovra/Logger.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdlib>

namespace Tovra::UI {

namespace {

// Win32 raises shorter periods to this, and a zero period would keep the loop busy.
constexpr unsigned MINIMUM_TIMER_MS = 10;

struct TimerTick {
    GtkDialogWindow* window;
    unsigned id;
};

gboolean onTimer(gpointer data)
{
    auto* tick = static_cast<TimerTick*>(data);
    guarded("OnTimer", [&] { tick->window->dialog->OnTimer(tick->id); });
    return G_SOURCE_CONTINUE;
}

void freeTick(gpointer data)
{
    delete static_cast<TimerTick*>(data);
}

// As the Win32 dialog manager, an edit box's whole text is selected, also in a read-only box
// (where GTK would not select it by itself).
void focusControl(const GtkControl& c)
{
    gtk_widget_grab_focus(c.widget);
    if (c.source->kind == ControlKind::Edit) gtk_editable_select_region(GTK_EDITABLE(c.widget), 0, -1);
}

bool isEnter(guint key)
{
    return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
}

// Whether the control is shown once its window is: the first focus is chosen before the window
// itself is on screen, when GTK counts no control of it as visible.
bool shownInWindow(GtkWidget* widget)
{
    for (; widget && !GTK_IS_WINDOW(widget); widget = gtk_widget_get_parent(widget))
        if (!gtk_widget_get_visible(widget)) return false;
    return true;
}

// Tab walks the controls in template order (the tab order of the Win32 dialog), not GTK's
// geometric order; hidden and disabled controls are passed over.
bool moveFocus(GtkDialogWindow& window, int step)
{
    std::vector<const GtkControl*> order;
    for (const auto& c : window.controls) {
        if (!(c->source->flags & ControlFlag::TabStop)) continue;
        if (shownInWindow(c->widget) && gtk_widget_is_sensitive(c->widget)) order.push_back(c.get());
    }
    if (order.empty()) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.window));
    int current = -1;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (focus && (focus == order[i]->widget || gtk_widget_is_ancestor(focus, order[i]->widget)))
            current = static_cast<int>(i);
    const int n = static_cast<int>(order.size());
    const int next = current < 0 ? (step > 0 ? 0 : n - 1) : (current + step + n) % n;
    focusControl(*order[next]);
    return true;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto& window = *static_cast<GtkDialogWindow*>(data);
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = event->keyval;
    if (key == GDK_KEY_Escape && modifiers == 0) {
        window.backend->notify(window, CANCEL_BUTTON, Notification::Clicked);
        return TRUE;
    }
    if (isEnter(key) && modifiers == 0) {
        // A focused push button takes Enter itself, as on Win32; anywhere else Enter is the
        // default button's (a check box or combo box would otherwise toggle or open).
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.window));
        if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
        window.backend->pressEnter(window);
        return TRUE;
    }
    if ((key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab) &&
        (modifiers & ~GDK_SHIFT_MASK) == 0)
        return moveFocus(window, (modifiers & GDK_SHIFT_MASK) || key == GDK_KEY_ISO_Left_Tab ? -1 : 1);
    // The keys of the Win32 window menu open the title bar's menu, which Tab does not reach.
    const bool menuKey = (key == GDK_KEY_F10 && modifiers == 0) || (key == GDK_KEY_space && modifiers == GDK_MOD1_MASK);
    if (menuKey && window.menuButton) {
        gtk_widget_activate(window.menuButton);
        return TRUE;
    }
    return FALSE;
}

// The close box and Alt+F4 ask the dialog, which decides (OnCancel ends it by default).
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto& window = *static_cast<GtkDialogWindow*>(data);
    window.backend->windowCommand(window, WindowCommand::Close);
    return TRUE;
}

void onAbout(GtkMenuItem*, gpointer data)
{
    auto& window = *static_cast<GtkDialogWindow*>(data);
    window.backend->windowCommand(window, WindowCommand::About);
}

void focusFirst(GtkDialogWindow& window)
{
    gtk_window_set_focus(GTK_WINDOW(window.window), nullptr);
    moveFocus(window, 1);
}

} // namespace

GtkControl* GtkDialogWindow::control(int id) const
{
    if (id == -1) return nullptr;
    for (const auto& c : controls)
        if (c->source->id == id) return c.get();
    return nullptr;
}

GtkBackend::GtkBackend()
{
    // GTK would switch the whole process to the user's locale, number formats included, which the
    // rest of the program does not expect; GTK's own texts are UTF-8 whatever the locale.
    static bool localeKept = (gtk_disable_setlocale(), true);
    // Chromium turns off the accessibility bridge for itself with NO_AT_BRIDGE and passes it on to
    // every program it starts, this one too when a link is clicked: screen readers would then not
    // see the login window at all.
    ::unsetenv("NO_AT_BRIDGE");
    if (localeKept && gtk_init_check(nullptr, nullptr)) return;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        throw SystemException("Cannot show windows: there is no desktop display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    throw SystemException("Cannot show windows: the desktop display cannot be opened", x11 && *x11 ? x11 : wayland);
}

GtkBackend::~GtkBackend() = default;

Result GtkBackend::runModal(Dialog& dialog)
{
    const DialogTemplate* t = findDialogTemplate(dialog.templateId());
    if (!t) throw NotFoundException("Dialog template", std::to_string(dialog.templateId()));
    // A dialog opened from another one is owned by it and keeps it waiting, as a message box does.
    GtkWindow* owner = _windows.empty() ? nullptr : GTK_WINDOW(_windows.back()->window);
    _windows.push_back(std::make_unique<GtkDialogWindow>());
    GtkDialogWindow& window = *_windows.back();
    window.backend = this;
    window.dialog = &dialog;
    window.source = t;
    buildWindow(window, owner);
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(onKeyPress), &window);
    g_signal_connect(window.window, "delete-event", G_CALLBACK(onDelete), &window);

    dialog.setRunning(true);
    bool chooseFocus = true;
    guarded("OnInitDialog", [&] { chooseFocus = dialog.OnInitDialog(); });
    if (!window.ended) {
        if (chooseFocus) focusFirst(window);
        gtk_window_present(GTK_WINDOW(window.window));
        window.loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(window.loop);
        g_main_loop_unref(window.loop);
        window.loop = nullptr;
    }
    const Result result = window.result;
    dialog.setRunning(false);
    destroyWindow(window);
    _windows.erase(std::find_if(_windows.begin(), _windows.end(), [&](const auto& w) { return w.get() == &window; }));
    return result;
}

void GtkBackend::destroyWindow(GtkDialogWindow& window)
{
    for (const auto& [id, source] : window.timers) g_source_remove(source);
    window.timers.clear();
    gtk_widget_destroy(window.window);
    window.window = nullptr;
}

void GtkBackend::endDialog(Dialog& dialog, Result result)
{
    GtkDialogWindow* window = find(dialog);
    if (!window || window->ended) return;
    window->ended = true;
    window->result = result;
    // The loop stops once the handler that ends the dialog has returned to it.
    if (window->loop) g_main_loop_quit(window->loop);
}

GtkDialogWindow* GtkBackend::find(const Dialog& dialog) const
{
    for (auto it = _windows.rbegin(); it != _windows.rend(); ++it)
        if ((*it)->dialog == &dialog) return it->get();
    return nullptr;
}

GtkControl* GtkBackend::control(const Dialog& dialog, int id) const
{
    GtkDialogWindow* window = find(dialog);
    return window ? window->control(id) : nullptr;
}

// A box without an owner still stays above the dialog that is running (GTK would otherwise let
// the modal dialog cover the box that blocks it); only before any dialog has it no parent.
GtkWindow* GtkBackend::ownerWindow(Dialog* owner) const
{
    if (GtkDialogWindow* window = owner ? find(*owner) : nullptr) return GTK_WINDOW(window->window);
    return _windows.empty() ? nullptr : GTK_WINDOW(_windows.back()->window);
}

void GtkBackend::notify(GtkDialogWindow& window, int id, Notification notification)
{
    guarded("command", [&] { window.dialog->dispatchCommand(id, notification); });
}

void GtkBackend::windowCommand(GtkDialogWindow& window, WindowCommand command)
{
    guarded(command == WindowCommand::About ? "OnAbout" : "OnCancel",
            [&] { window.dialog->dispatchWindowCommand(command); });
}

// As the Win32 dialog manager: the default button's click, swallowed while it is disabled or
// hidden; a dialog without one hears OK.
void GtkBackend::pressEnter(GtkDialogWindow& window)
{
    GtkWidget* button = window.defaultButton;
    if (!button) return notify(window, OK_BUTTON, Notification::Clicked);
    if (gtk_widget_is_sensitive(button) && gtk_widget_get_visible(button)) gtk_button_clicked(GTK_BUTTON(button));
}

std::string GtkBackend::windowText(const Dialog& dialog) const
{
    GtkDialogWindow* window = find(dialog);
    const char* title = window ? gtk_window_get_title(GTK_WINDOW(window->window)) : nullptr;
    return title ? title : "";
}

void GtkBackend::setWindowText(Dialog& dialog, const std::string& text)
{
    GtkDialogWindow* window = find(dialog);
    if (!window) return;
    gtk_window_set_title(GTK_WINDOW(window->window), text.c_str());
    if (window->headerBar) gtk_header_bar_set_title(GTK_HEADER_BAR(window->headerBar), text.c_str());
}

std::string GtkBackend::controlText(const Dialog& dialog, int id) const
{
    GtkControl* c = control(dialog, id);
    if (!c) return {};
    switch (c->source->kind) {
    case ControlKind::Edit: return gtk_entry_get_text(GTK_ENTRY(c->widget));
    case ControlKind::ComboBox: {
        gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c->widget));
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    default: return c->text;
    }
}

void GtkBackend::setControlText(Dialog& dialog, int id, const std::string& text)
{
    GtkControl* c = control(dialog, id);
    if (!c) return;
    if (c->source->kind != ControlKind::Edit) {
        if (c->source->kind == ControlKind::ComboBox) return; // a drop-down list shows its selection
        c->text = text;
        showControlText(*c, text);
        return;
    }
    // GTK reports a new text in two steps (and not at all when it stays the same); the contract
    // is one TextChanged per setting.
    c->byCode = true;
    g_signal_handler_block(c->widget, c->notifyHandler);
    gtk_entry_set_text(GTK_ENTRY(c->widget), text.c_str());
    g_signal_handler_unblock(c->widget, c->notifyHandler);
    c->byCode = false;
    notify(*find(dialog), id, Notification::TextChanged);
}

bool GtkBackend::isControlEnabled(const Dialog& dialog, int id) const
{
    GtkControl* c = control(dialog, id);
    return c && gtk_widget_get_sensitive(c->widget);
}

void GtkBackend::enableControl(Dialog& dialog, int id, bool enable)
{
    if (GtkControl* c = control(dialog, id)) gtk_widget_set_sensitive(c->widget, enable);
}

bool GtkBackend::isControlVisible(const Dialog& dialog, int id) const
{
    // The control's own flag: during OnInitDialog the window itself is not on screen yet.
    GtkControl* c = control(dialog, id);
    return c && gtk_widget_get_visible(c->widget);
}

void GtkBackend::showControl(Dialog& dialog, int id, bool show)
{
    if (GtkControl* c = control(dialog, id)) gtk_widget_set_visible(c->widget, show);
}

bool GtkBackend::isChecked(const Dialog& dialog, int id) const
{
    GtkControl* c = control(dialog, id);
    return c && c->source->kind == ControlKind::CheckBox && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget));
}

void GtkBackend::setChecked(Dialog& dialog, int id, bool checked)
{
    GtkControl* c = control(dialog, id);
    if (!c || c->source->kind != ControlKind::CheckBox) return;
    // Setting the state emits "clicked" as a click would.
    g_signal_handler_block(c->widget, c->notifyHandler);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), checked);
    g_signal_handler_unblock(c->widget, c->notifyHandler);
}

int GtkBackend::comboSelection(const Dialog& dialog, int id) const
{
    GtkControl* c = control(dialog, id);
    return c && c->source->kind == ControlKind::ComboBox ? gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget)) : -1;
}

void GtkBackend::setComboSelection(Dialog& dialog, int id, int index)
{
    GtkControl* c = control(dialog, id);
    if (!c || c->source->kind != ControlKind::ComboBox) return;
    const int count = static_cast<int>(c->source->items.size());
    g_signal_handler_block(c->widget, c->notifyHandler);
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), index >= 0 && index < count ? index : -1);
    g_signal_handler_unblock(c->widget, c->notifyHandler);
}

void GtkBackend::setFocus(Dialog& dialog, int id)
{
    if (GtkControl* c = control(dialog, id)) focusControl(*c);
}

void GtkBackend::setTimer(Dialog& dialog, unsigned id, unsigned periodMs)
{
    GtkDialogWindow* window = find(dialog);
    if (!window) return;
    killTimer(dialog, id);
    window->timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(periodMs, MINIMUM_TIMER_MS), onTimer,
                                            new TimerTick{window, id}, freeTick);
}

void GtkBackend::killTimer(Dialog& dialog, unsigned id)
{
    GtkDialogWindow* window = find(dialog);
    if (!window) return;
    auto it = window->timers.find(id);
    if (it == window->timers.end()) return;
    g_source_remove(it->second);
    window->timers.erase(it);
}

// The entry lives in a menu of a header bar, which takes the place of the window manager's title
// bar: GTK has no way to add to the window manager's own window menu.
bool GtkBackend::offerAbout(Dialog& dialog, const std::string& text)
{
    GtkDialogWindow* window = find(dialog);
    if (!window || !(window->source->flags & DialogFlag::CloseBox)) return false;
    if (!window->headerBar) {
        GtkWidget* bar = gtk_header_bar_new();
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), gtk_window_get_title(GTK_WINDOW(window->window)));
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar),
                                             window->source->flags & DialogFlag::MinimizeBox ? ":minimize,close" : ":close");
        GtkWidget* menu = gtk_menu_new();
        window->aboutItem = gtk_menu_item_new_with_mnemonic("");
        g_signal_connect(window->aboutItem, "activate", G_CALLBACK(onAbout), window);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), window->aboutItem);
        gtk_widget_show(window->aboutItem);
        window->menuButton = gtk_menu_button_new();
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(window->menuButton), menu);
        gtk_widget_set_tooltip_text(window->menuButton, "Menu");
        gtk_button_set_image(GTK_BUTTON(window->menuButton),
                             gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
        gtk_widget_set_can_focus(window->menuButton, FALSE);
        gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), window->menuButton);
        gtk_widget_show_all(bar);
        gtk_window_set_titlebar(GTK_WINDOW(window->window), bar);
        window->headerBar = bar;
    }
    gtk_menu_item_set_label(GTK_MENU_ITEM(window->aboutItem), gtkMnemonic(text).c_str());
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(window->aboutItem), TRUE);
    return true;
}

void GtkBackend::setIcon(Dialog& dialog, int iconResourceId)
{
    GtkDialogWindow* window = find(dialog);
    if (!window) return;
    GList* images = loadIconImages(iconResourceId);
    if (!images) return;
    gtk_window_set_icon_list(GTK_WINDOW(window->window), images);
    // Message boxes and file dialogs, and windows opened later, show it too.
    gtk_window_set_default_icon_list(images);
    g_list_free_full(images, g_object_unref);
    window->iconId = iconResourceId;
}

std::string GtkBackend::loadString(int id) const
{
    return findString(id);
}

} // namespace Tovra::UI

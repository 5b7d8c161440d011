// Linux only (GTK back end): message boxes, the file-open dialog and the shell's "open".
#include "GtkBackend.h"

#include "Tovra/Logger.h"

#include <unistd.h>

#include <algorithm>

namespace Tovra::UI {

namespace {

GtkMessageType messageType(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return GTK_MESSAGE_ERROR;
    case MessageIcon::Warning: return GTK_MESSAGE_WARNING;
    case MessageIcon::Question: return GTK_MESSAGE_QUESTION;
    case MessageIcon::Information: return GTK_MESSAGE_INFO;
    case MessageIcon::None: break;
    }
    return GTK_MESSAGE_OTHER;
}

const char* iconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return "dialog-error";
    case MessageIcon::Warning: return "dialog-warning";
    case MessageIcon::Question: return "dialog-question";
    case MessageIcon::Information: return "dialog-information";
    case MessageIcon::None: break;
    }
    return nullptr;
}

// Message boxes show the kind of message as a picture, as on Windows; GTK keeps the call for it
// although its own dialogs stopped showing one.
void showIcon(GtkWidget* box, MessageIcon icon)
{
    const char* name = iconName(icon);
    if (!name) return;
    GtkWidget* image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(image);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

gboolean isProgram(const GtkFileFilterInfo* info, gpointer)
{
    return info->filename && g_file_test(info->filename, G_FILE_TEST_IS_REGULAR) && ::access(info->filename, X_OK) == 0;
}

} // namespace

GtkFileFilter* newProgramsFilter()
{
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Programs");
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, isProgram, nullptr, nullptr);
    return filter;
}

Result GtkBackend::messageBox(Dialog* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons)
{
    GtkWindow* parent = ownerWindow(owner);
    // The caption heads the box and the text follows it: GNOME shows no title on a dialog (and
    // without a window manager none shows at all), while on Windows the caption is always in view.
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            messageType(icon), GTK_BUTTONS_NONE, "%s", caption.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", withoutCarriageReturns(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    showIcon(box, icon);
    // Setting the picture resets the message type, which assistive technology reads.
    g_object_set(box, "message-type", messageType(icon), nullptr);
    // Assistive technology names the box by its caption, as it names every other window of ours
    // (GTK would name it after its type, "Question"); the type stays its role's attribute.
    atk_object_set_name(gtk_widget_get_accessible(box), caption.c_str());
    if (buttons == MessageButtons::OK) {
        gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(box), "_Yes", GTK_RESPONSE_YES);
        gtk_dialog_add_button(GTK_DIALOG(box), "_No", GTK_RESPONSE_NO);
        gtk_dialog_set_default_response(GTK_DIALOG(box), buttons == MessageButtons::YesNoDefaultNo ? GTK_RESPONSE_NO
                                                                                                   : GTK_RESPONSE_YES);
    }
    // Without a window of ours the program was started by a browser or the shell: the box comes
    // up in the middle of the screen, where the user looks for it.
    if (!parent) gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    switch (response) {
    case GTK_RESPONSE_YES: return Result::Yes;
    case GTK_RESPONSE_NO: return Result::No;
    case GTK_RESPONSE_OK: return Result::OK;
    default: return buttons == MessageButtons::OK ? Result::OK : Result::No; // closed without an answer
    }
}

namespace {

// GTK sizes a file chooser from its font when it first maps; with large text (a scale of 150 %)
// that is wider than the screen, and the chooser, centred on its owner, has its buttons out of
// reach. It is kept within nine tenths of its monitor's work area, in the middle of it.
void keepOnScreen(GtkWidget* widget, gpointer)
{
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    const int maxWidth = area.width * 9 / 10;
    const int maxHeight = area.height * 9 / 10;
    if (width <= maxWidth && height <= maxHeight) return;
    width = std::min(width, maxWidth);
    height = std::min(height, maxHeight);
    gtk_window_resize(GTK_WINDOW(widget), width, height);
    gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

} // namespace

std::optional<std::string> GtkBackend::openFileDialog(Dialog* owner, const FileOpenRequest& request)
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new(request.title.c_str(), ownerWindow(owner), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(files, TRUE);
    if (request.filter == FileFilter::Programs) gtk_file_chooser_add_filter(files, newProgramsFilter());
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(files, all);
    // A full path opens its folder with the file selected; a bare name says nothing about where.
    const std::string& initial = request.initialName;
    if (!initial.empty() && g_path_is_absolute(initial.c_str())) {
        if (g_file_test(initial.c_str(), G_FILE_TEST_IS_REGULAR)) {
            gtk_file_chooser_set_filename(files, initial.c_str());
        } else {
            gchar* folder = g_path_get_dirname(initial.c_str());
            gtk_file_chooser_set_current_folder(files, folder);
            g_free(folder);
        }
    }
    g_signal_connect(chooser, "map", G_CALLBACK(keepOnScreen), nullptr);
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(files);
        if (name && (!request.fileMustExist || g_file_test(name, G_FILE_TEST_EXISTS))) chosen = name;
        g_free(name);
    }
    gtk_widget_destroy(chooser);
    return chosen;
}

bool GtkBackend::openUrl(const std::string& url)
{
    GError* error = nullptr;
    if (gtk_show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, &error)) return true;
    Logger::get("UI").warning(std::string("The desktop cannot open the address: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return false;
}

} // namespace Tovra::UI

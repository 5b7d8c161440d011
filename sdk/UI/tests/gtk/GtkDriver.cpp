// Linux only: the GTK driver of the contract suite (GtkDriver.h).
#include "GtkDriver.h"

#include "TestDisplay.h"
#include "Tovra/Exception.h"
#include "gtk/GtkTesting.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace Tovra::UI::Testing {

namespace {

// How long one test's dialogs may stay open in all.
constexpr std::chrono::seconds TEST_DEADLINE{30};
// Bounds each wait that runs the main loop until a condition holds: a file chooser selecting its
// file, and runTimersUntil.
constexpr std::chrono::seconds WAIT_DEADLINE{5};
// Interval of the timeout source; each tick scans the mapped toplevels and takes at most one
// action.
constexpr guint POLL_MS = 5;
// Key of the object data that marks a window the driver has already acted on, so later ticks skip
// it while it is still mapped.
const char* const HANDLED = "tovra-test-handled";

bool handled(GtkWidget* widget)
{
    return g_object_get_data(G_OBJECT(widget), HANDLED) != nullptr;
}

// Stores 1 rather than 0 because handled() tests the data for non-null.
void markHandled(GtkWidget* widget)
{
    g_object_set_data(G_OBJECT(widget), HANDLED, GINT_TO_POINTER(1));
}

// GTK_MESSAGE_OTHER, which answer() starts from, maps to None like any type not listed.
MessageIcon iconOf(GtkMessageType type)
{
    switch (type) {
    case GTK_MESSAGE_ERROR: return MessageIcon::Error;
    case GTK_MESSAGE_WARNING: return MessageIcon::Warning;
    case GTK_MESSAGE_QUESTION: return MessageIcon::Question;
    case GTK_MESSAGE_INFO: return MessageIcon::Information;
    default: return MessageIcon::None;
    }
}

// Infers the buttons from whether a No response widget exists: without one the box counts as OK,
// so an OK/Cancel box also reports OK; a No button holding the default gives YesNoDefaultNo.
MessageButtons buttonsOf(GtkDialog* box)
{
    GtkWidget* no = gtk_dialog_get_widget_for_response(box, GTK_RESPONSE_NO);
    if (!no) return MessageButtons::OK;
    return gtk_widget_has_default(no) ? MessageButtons::YesNoDefaultNo : MessageButtons::YesNo;
}

// Copies the mapped toplevels into a vector so the GList is freed before the caller acts on the
// windows.
std::vector<GtkWindow*> shownToplevels()
{
    std::vector<GtkWindow*> shown;
    GList* all = gtk_window_list_toplevels();
    for (GList* i = all; i; i = i->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(i->data))) shown.push_back(GTK_WINDOW(i->data));
    g_list_free(all);
    return shown;
}

} // namespace

// The deadline is fixed at construction, so TEST_DEADLINE covers every dialog of the driver's test
// together.
GtkDriver::GtkDriver() : _deadline(std::chrono::steady_clock::now() + TEST_DEADLINE)
{
    // Points DISPLAY at the private server before the backend is created.
    useTestDisplay();
    setBackend(createDesktopBackend());
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // Passing nullptr attaches the source to the default main context.
    _source = g_timeout_source_new(POLL_MS);
    // The source must also run inside the nested loops that its own actions start (a click that
    // opens a message box waits in that box's loop for the answer this source gives).
    g_source_set_can_recurse(_source, TRUE);
    // No destroy notify is given; the destructor detaches the source itself.
    g_source_set_callback(_source, onPoll, this, nullptr);
    g_source_attach(_source, nullptr);
}

GtkDriver::~GtkDriver()
{
    // Detaching before the unref keeps onPoll from being called with a destroyed driver.
    g_source_destroy(_source);
    g_source_unref(_source);
    setBackend(nullptr);
}

void GtkDriver::onDialog(int templateId, Script script)
{
    // Scripts queue per template id in order; each opening of that dialog takes the front one.
    _scripts[templateId].push_back(std::move(script));
}

gboolean GtkDriver::onPoll(gpointer self)
{
    // Exceptions must not unwind through the GLib callback, so they become test failures and the
    // source keeps running.
    try {
        static_cast<GtkDriver*>(self)->poll();
    } catch (const Exception& e) {
        ADD_FAILURE() << e.displayText();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return G_SOURCE_CONTINUE;
}

void GtkDriver::poll()
{
    // After the deadline every tick calls giveUp, which reports the failure only once.
    if (std::chrono::steady_clock::now() > _deadline) return giveUp();
    // Returns after the first unhandled message box or file chooser, so a script runs only on a
    // tick with no such window waiting.
    for (GtkWindow* window : shownToplevels()) {
        if (handled(GTK_WIDGET(window))) continue;
        if (GTK_IS_MESSAGE_DIALOG(window)) return answer(GTK_MESSAGE_DIALOG(window));
        if (GTK_IS_FILE_CHOOSER_DIALOG(window)) return answer(GTK_FILE_CHOOSER(window));
    }
    runScript();
}

void GtkDriver::runScript()
{
    GtkDialogWindow* window = GtkTesting::innermost();
    // Marking before the script runs keeps recursive ticks in the nested loops the script starts
    // from running it again.
    if (!window || window->ended || !gtk_widget_get_mapped(window->window) || handled(window->window)) return;
    markHandled(window->window);
    Dialog& dialog = *window->dialog;
    auto& queue = _scripts[dialog.templateId()];
    // A dialog opened with an empty queue is cancelled at once: a template given one script and
    // opened twice gets cancelled on its second opening.
    if (!queue.empty()) {
        Script script = std::move(queue.front());
        queue.pop_front();
        try {
            script();
        } catch (const Exception& e) {
            // Only Exception is caught here; other exceptions reach onPoll's handler.
            ADD_FAILURE() << "The script of dialog " << dialog.templateId() << " failed: " << e.displayText();
        }
    }
    // As on the scripted back end: a dialog that nothing ended ends once its script is done.
    if (GtkDialogWindow* still = GtkTesting::backend().find(dialog); still && !still->ended)
        GtkTesting::backend().endDialog(dialog, Result::Cancel);
}

void GtkDriver::answer(GtkMessageDialog* box)
{
    markHandled(GTK_WIDGET(box));
    gchar* text = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // The secondary text is returned as a copy and freed after it is recorded.
    g_object_get(box, "secondary-text", &text, "message-type", &type, nullptr);
    const char* title = gtk_window_get_title(GTK_WINDOW(box));
    // Recorded before answering, so messageBoxes() lists boxes that are closed as well as those
    // answered.
    _seen.push_back({text ? text : "", title ? title : "", iconOf(type), buttonsOf(GTK_DIALOG(box))});
    g_free(text);
    if (_look) _look(box);
    std::optional<Result> answer;
    if (!_answers.empty()) {
        answer = _answers.front();
        _answers.pop_front();
    }
    // An empty queue, nullopt, None or any result other than Yes, No and OK closes the box.
    switch (answer.value_or(Result::None)) {
    case Result::Yes: return gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    case Result::No: return gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
    case Result::OK: return gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    default: gtk_window_close(GTK_WINDOW(box)); // the user closes it
    }
}

void GtkDriver::answer(GtkFileChooser* chooser)
{
    markHandled(GTK_WIDGET(chooser));
    if (_lookAtFiles) _lookAtFiles(GTK_FILE_CHOOSER_DIALOG(chooser));
    std::optional<std::string> path;
    if (!_files.empty()) {
        path = _files.front();
        _files.pop_front();
    }
    // With no queued path, or nullopt, the chooser is cancelled.
    if (!path) return gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    gtk_file_chooser_set_filename(chooser, path->c_str());
    // The chooser selects the file once it has read the folder.
    bool selected = GtkTesting::runUntil([&] {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        bool same = name && *path == name;
        g_free(name);
        return same;
    }, WAIT_DEADLINE);
    if (!selected) ADD_FAILURE() << "The file dialog did not select " << *path;
    gtk_dialog_response(GTK_DIALOG(chooser), selected ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
}

// Sends a delete-event response to each mapped GTK dialog, then ends every backend window with
// Cancel.
void GtkDriver::giveUp()
{
    if (!_gaveUp) ADD_FAILURE() << "The dialogs of the test were still open at its deadline";
    _gaveUp = true;
    for (GtkWindow* window : shownToplevels())
        if (GTK_IS_DIALOG(window)) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    for (const auto& window : GtkTesting::backend().windows())
        GtkTesting::backend().endDialog(*window->dialog, Result::Cancel);
}

void GtkDriver::type(int id, const std::string& text) { GtkTesting::type(id, text); }
void GtkDriver::click(int id) { GtkTesting::click(id); }
void GtkDriver::select(int id, int index) { GtkTesting::select(id, index); }
void GtkDriver::enter() { GtkTesting::pressKey(GDK_KEY_Return); }
void GtkDriver::escape() { GtkTesting::pressKey(GDK_KEY_Escape); }
void GtkDriver::close() { GtkTesting::close(); }
void GtkDriver::about() { GtkTesting::chooseAbout(); }

// Runs the loop, and with it the poll source, until done returns true or WAIT_DEADLINE passes.
bool GtkDriver::runTimersUntil(const std::function<bool()>& done)
{
    return GtkTesting::runUntil(done, WAIT_DEADLINE);
}

void GtkDriver::answerMessageBox(std::optional<Result> answer)
{
    // nullopt means the box is closed instead of answered.
    _answers.push_back(answer);
}

void GtkDriver::answerFileDialog(std::optional<std::string> path)
{
    _files.push_back(std::move(path));
}

// A focused widget inside a control's widget counts as that control; -1 when nothing has focus or
// no control matches.
int GtkDriver::focus() const
{
    GtkDialogWindow* window = GtkTesting::innermost();
    GtkWidget* focus = window ? gtk_window_get_focus(GTK_WINDOW(window->window)) : nullptr;
    if (!focus) return -1;
    for (const auto& c : window->controls)
        if (focus == c->widget || gtk_widget_is_ancestor(focus, c->widget)) return c->source->id;
    return -1;
}

int GtkDriver::icon() const
{
    GtkDialogWindow* window = GtkTesting::innermost();
    // Reports the window's iconId only when GTK actually holds an icon for the window, otherwise
    // 0.
    return window && gtk_window_get_icon(GTK_WINDOW(window->window)) ? window->iconId : 0;
}

} // namespace Tovra::UI::Testing

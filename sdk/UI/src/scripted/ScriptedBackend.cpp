/*
 * Plays the desktop back end's part without a display. Each modal dialog gets a window record
 * pushed on a stack, its OnInitDialog runs, and then the next queued script for its template id
 * drives it through a ScriptedDialog handle. The control getters and setters work on the record
 * found for the dialog, from the innermost window outwards; an unknown dialog or id is ignored or
 * reads as empty. Message box and file dialog results come from answer queues filled beforehand.
 * Boxes, file dialogs and opened URLs are recorded, and they are echoed when an output stream is
 * set.
 */
#include "Tovra/UI/ScriptedBackend.h"

#include "ScriptedWindow.h"
#include "Tovra/Exception.h"
#include "Tovra/Logger.h"

#include <algorithm>
#include <ostream>

namespace Tovra::UI {

namespace {

// A script's own failure on its way out of nested dialogs: not an Exception, so that the dialog
// handlers it passes (which catch Exception to report their own failures) let it through.
struct ScriptFailure {
    std::shared_ptr<Exception> exception;
};

const char* iconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return "error";
    case MessageIcon::Warning: return "warning";
    case MessageIcon::Question: return "question";
    case MessageIcon::Information: return "information";
    // Icons outside the four named ones print as none.
    default: return "none";
    }
}

const char* answerName(Result answer)
{
    switch (answer) {
    case Result::OK: return "OK";
    case Result::Yes: return "Yes";
    case Result::No: return "No";
    case Result::Cancel: return "Cancel";
    default: return "?";
    }
}

std::string withoutCarriageReturns(std::string text)
{
    // CR LF in a box's text becomes LF in the echo.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

} // namespace

ScriptedBackend::ScriptedBackend() = default;
ScriptedBackend::~ScriptedBackend() = default;

void ScriptedBackend::onDialog(int templateId, Script script)
{
    // Scripts queue per template id, and each run of that template takes the oldest one.
    _scripts[templateId].push_back(std::move(script));
}

void ScriptedBackend::answerMessageBox(Result answer)
{
    _messageBoxAnswers.push_back(answer);
}

void ScriptedBackend::answerFileDialog(std::optional<std::string> path)
{
    _fileAnswers.push_back(std::move(path));
}

// Handler failures are logged and collected instead of ending the run, while a ScriptFailure
// passes on untouched.
void ScriptedBackend::guarded(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ScriptFailure&) {
        throw;
    } catch (const Exception& e) {
        Logger::get("UI").error("A dialog handler failed: ", e.displayText());
        _handlerErrors.push_back(e.displayText());
    } catch (const std::exception& e) {
        Logger::get("UI").error("A dialog handler failed: ", e.what());
        _handlerErrors.push_back(e.what());
    }
}

Result ScriptedBackend::runModal(Dialog& dialog)
{
    const DialogTemplate* t = findDialogTemplate(dialog.templateId());
    if (!t) throw NotFoundException("Dialog template", std::to_string(dialog.templateId()));
    // The window is pushed before OnInitDialog so that the handler's calls to the back end find
    // it.
    _windows.push_back(std::make_unique<ScriptedWindow>(dialog, *t));
    ScriptedWindow& window = *_windows.back();
    dialog.setRunning(true);
    Result result = Result::None;
    try {
        // Runs inside guarded, so a failing OnInitDialog is logged and recorded but the dialog
        // still gets its script.
        guarded([&] { dialog.OnInitDialog(); });
        Script script;
        auto& queue = _scripts[dialog.templateId()];
        if (!queue.empty()) {
            script = std::move(queue.front());
            queue.pop_front();
        }
        // A dialog that already ended during OnInitDialog runs no script, yet the script it took
        // stays consumed.
        if (script && !window.ended) {
            try {
                ScriptedDialog handle(*this, window);
                script(handle);
            } catch (const ScriptFailure&) {
                throw;
            } catch (const Exception& e) {
                // Wrapped with a copy of the exception, so that outer dialogs' handlers let it
                // pass and its type is restored on the way out.
                throw ScriptFailure{std::shared_ptr<Exception>(e.clone())};
            } catch (const std::exception& e) {
                throw ScriptFailure{std::make_shared<RuntimeException>(e.what())};
            }
        }
        // A dialog that the script left open counts as cancelled.
        result = window.ended ? window.result : Result::Cancel;
    } catch (const ScriptFailure& failure) {
        dialog.setRunning(false);
        _windows.pop_back();
        // Only the outermost level rethrows the original exception; nested levels pop their own
        // window and pass the wrapper up.
        if (_windows.empty()) failure.exception->rethrow();
        throw;
    }
    dialog.setRunning(false);
    _windows.pop_back();
    return result;
}

void ScriptedBackend::endDialog(Dialog& dialog, Result result)
{
    ScriptedWindow* window = find(dialog);
    // Only the first end counts: a later end for the same window keeps the first result.
    if (!window || window->ended) return;
    window->ended = true;
    window->result = result;
}

ScriptedWindow* ScriptedBackend::find(const Dialog& dialog) const
{
    // Searches from the innermost window outwards, so a dialog that is open twice resolves to its
    // latest run.
    for (auto it = _windows.rbegin(); it != _windows.rend(); ++it)
        if (&(*it)->dialog == &dialog) return it->get();
    return nullptr;
}

std::string ScriptedBackend::windowText(const Dialog& dialog) const
{
    const ScriptedWindow* window = find(dialog);
    return window ? window->caption : std::string();
}

void ScriptedBackend::setWindowText(Dialog& dialog, const std::string& text)
{
    if (ScriptedWindow* window = find(dialog)) window->caption = text;
}

std::string ScriptedBackend::controlText(const Dialog& dialog, int id) const
{
    const ScriptedWindow* window = find(dialog);
    const ScriptedControl* c = window ? window->control(id) : nullptr;
    return c ? c->text : std::string();
}

void ScriptedBackend::setControlText(Dialog& dialog, int id, const std::string& text)
{
    ScriptedWindow* window = find(dialog);
    ScriptedControl* c = window ? window->control(id) : nullptr;
    if (!c) return;
    bool changed = c->text != text;
    c->text = text;
    // A label prints only when its text really changes, so repeated updates with the same text
    // stay silent.
    if (c->kind == ControlKind::Static && changed) printStatic(*window, id, text);
    // An edit box sends TextChanged on every set, whether the text changed or not.
    if (c->kind == ControlKind::Edit) guarded([&] { dialog.dispatchCommand(id, Notification::TextChanged); });
}

void ScriptedBackend::printStatic(const ScriptedWindow& window, int id, const std::string& text)
{
    if (_out) *_out << "[" << window.caption << "] " << id << ": " << text << std::endl;
}

bool ScriptedBackend::isControlEnabled(const Dialog& dialog, int id) const
{
    const ScriptedWindow* window = find(dialog);
    const ScriptedControl* c = window ? window->control(id) : nullptr;
    return c && c->enabled;
}

void ScriptedBackend::enableControl(Dialog& dialog, int id, bool enable)
{
    ScriptedWindow* window = find(dialog);
    if (ScriptedControl* c = window ? window->control(id) : nullptr) c->enabled = enable;
}

bool ScriptedBackend::isControlVisible(const Dialog& dialog, int id) const
{
    const ScriptedWindow* window = find(dialog);
    const ScriptedControl* c = window ? window->control(id) : nullptr;
    return c && c->visible;
}

void ScriptedBackend::showControl(Dialog& dialog, int id, bool show)
{
    ScriptedWindow* window = find(dialog);
    if (ScriptedControl* c = window ? window->control(id) : nullptr) c->visible = show;
}

bool ScriptedBackend::isChecked(const Dialog& dialog, int id) const
{
    const ScriptedWindow* window = find(dialog);
    const ScriptedControl* c = window ? window->control(id) : nullptr;
    return c && c->checked;
}

void ScriptedBackend::setChecked(Dialog& dialog, int id, bool checked)
{
    ScriptedWindow* window = find(dialog);
    if (ScriptedControl* c = window ? window->control(id) : nullptr) c->checked = checked;
}

int ScriptedBackend::comboSelection(const Dialog& dialog, int id) const
{
    const ScriptedWindow* window = find(dialog);
    const ScriptedControl* c = window ? window->control(id) : nullptr;
    return c ? c->selection : -1;
}

void ScriptedBackend::setComboSelection(Dialog& dialog, int id, int index)
{
    ScriptedWindow* window = find(dialog);
    ScriptedControl* c = window ? window->control(id) : nullptr;
    if (!c) return;
    // As CB_SETCURSEL: an index outside the list clears the selection.
    c->selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
    // A cleared selection leaves the text as it was.
    if (c->selection >= 0) c->text = c->items[c->selection];
}

void ScriptedBackend::setFocus(Dialog& dialog, int id)
{
    ScriptedWindow* window = find(dialog);
    // Focus moves only to an id that the window has.
    if (window && window->control(id)) window->focus = id;
}

void ScriptedBackend::setTimer(Dialog& dialog, unsigned id, unsigned periodMs)
{
    // Timers are only recorded by id with their period; setting one again replaces its period.
    if (ScriptedWindow* window = find(dialog)) window->timers[id] = periodMs;
}

void ScriptedBackend::killTimer(Dialog& dialog, unsigned id)
{
    if (ScriptedWindow* window = find(dialog)) window->timers.erase(id);
}

bool ScriptedBackend::offerAbout(Dialog& dialog, const std::string& text)
{
    // As on the desktop: only a window with a close box has a menu to put the entry in.
    ScriptedWindow* window = find(dialog);
    // An empty text is refused too, and any earlier entry stays in place.
    if (!window || !(window->dialogTemplate.flags & DialogFlag::CloseBox) || text.empty()) return false;
    window->aboutEntry = text;
    return true;
}

void ScriptedBackend::setIcon(Dialog& dialog, int iconResourceId)
{
    if (ScriptedWindow* window = find(dialog)) window->icon = iconResourceId;
}

Result ScriptedBackend::messageBox(Dialog* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                                MessageButtons buttons)
{
    // With no queued answer, a box with only an OK button answers OK and any other box answers No.
    Result answer = buttons == MessageButtons::OK ? Result::OK : Result::No;
    if (!_messageBoxAnswers.empty()) {
        answer = _messageBoxAnswers.front();
        _messageBoxAnswers.pop_front();
    }
    // Every box is recorded with its answer; a box without an owner records template id 0.
    _messageBoxes.push_back({owner, owner ? owner->templateId() : 0, text, caption, icon, buttons, answer});
    if (_out) {
        *_out << "message box \"" << caption << "\" (" << iconName(icon) << "): " << withoutCarriageReturns(text)
              << " -> " << answerName(answer) << std::endl;
    }
    return answer;
}

std::optional<std::string> ScriptedBackend::openFileDialog(Dialog*, const FileOpenRequest& request)
{
    _fileDialogs.push_back(request);
    std::optional<std::string> answer;
    if (!_fileAnswers.empty()) {
        answer = std::move(_fileAnswers.front());
        _fileAnswers.pop_front();
    }
    // An empty answer queue means the dialog was cancelled.
    if (_out) *_out << "file dialog \"" << request.title << "\" -> " << (answer ? *answer : "cancelled") << std::endl;
    return answer;
}

bool ScriptedBackend::openUrl(const std::string& url)
{
    _openedUrls.push_back(url);
    if (_out) *_out << "open " << url << std::endl;
    // Every URL is recorded and reported as opened; nothing is launched here.
    return true;
}

std::string ScriptedBackend::loadString(int id) const
{
    return findString(id);
}

} // namespace Tovra::UI

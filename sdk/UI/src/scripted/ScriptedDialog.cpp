/*
 * Drives a running dialog the way a user would, over the state kept in a ScriptedWindow. Each
 * action resolves its control with need, then refuses anything a user could not do through
 * requireUsable and the kind checks. It then changes the control's state, directly or through the
 * backend's setters, before handing the notification to the Dialog inside _backend.guarded, so
 * handlers see the new value. The queries read the same mirrored state, and tick and tickUntil
 * fire the window's timers by hand instead of on a clock.
 */
#include "ScriptedWindow.h"
#include "Tovra/Exception.h"
#include "Tovra/UI/ScriptedBackend.h"

#include <thread>

namespace Tovra::UI {

namespace {

ScriptedControl& need(ScriptedWindow& window, int id)
{
    ScriptedControl* c = window.control(id);
    // Throws rather than returning null, so every caller can use the reference directly; an id of
    // -1 always lands here because ScriptedWindow::control never finds it.
    if (!c) throw NotFoundException("No control in dialog " + std::to_string(window.dialogTemplate.id), std::to_string(id));
    return *c;
}

// What a user cannot do is a mistake of the script, not something to emulate quietly.
void requireUsable(const ScriptedWindow& window, const ScriptedControl& c)
{
    if (window.ended) throw IllegalStateException("The dialog has already ended", std::to_string(window.dialogTemplate.id));
    if (!c.enabled) throw IllegalStateException("Control is disabled", std::to_string(c.id));
    if (!c.visible) throw IllegalStateException("Control is hidden", std::to_string(c.id));
}

// Typing goes through the edit control's own filters, as keystrokes would.
std::string typed(const ScriptedControl& c, const std::string& text)
{
    std::string result;
    for (char ch : text) {
        // The digit filter looks at the character before any capitalising. With both flags, "a1b2"
        // gives "12"; with UpperCase alone, "ab-1" gives "AB-1".
        if ((c.flags & ControlFlag::DigitsOnly) && (ch < '0' || ch > '9')) continue;
        if ((c.flags & ControlFlag::UpperCase) && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        result += ch;
    }
    return result;
}

} // namespace

Dialog& ScriptedDialog::dialog() const { return _window.dialog; }
int ScriptedDialog::templateId() const { return _window.dialogTemplate.id; }
bool ScriptedDialog::ended() const { return _window.ended; }
Result ScriptedDialog::result() const { return _window.result; }

void ScriptedDialog::type(int id, const std::string& text)
{
    ScriptedControl& c = need(_window, id);
    requireUsable(_window, c);
    if (c.kind != ControlKind::Edit) throw IllegalStateException("Not an edit control", std::to_string(id));
    if (c.flags & ControlFlag::ReadOnly) throw IllegalStateException("Control is read-only", std::to_string(id));
    // The filtered text replaces the control's whole text; nothing is appended to what it held.
    _backend.setControlText(_window.dialog, id, typed(c, text));
}

void ScriptedDialog::click(int id)
{
    ScriptedControl& c = need(_window, id);
    requireUsable(_window, c);
    switch (c.kind) {
    // The check box flips before the Clicked notification goes out, so the handler reads the new
    // state; a push button only dispatches.
    case ControlKind::CheckBox: c.checked = !c.checked; break;
    case ControlKind::Button: break;
    default: throw IllegalStateException("Not a button", std::to_string(id));
    }
    _backend.guarded([&] { _window.dialog.dispatchCommand(id, Notification::Clicked); });
}

void ScriptedDialog::select(int id, int index)
{
    ScriptedControl& c = need(_window, id);
    requireUsable(_window, c);
    if (c.kind != ControlKind::ComboBox) throw IllegalStateException("Not a combo box", std::to_string(id));
    // Only a real item index is accepted, so -1 is rejected here: a script cannot clear a
    // selection, just as a user of a drop-down list cannot.
    if (index < 0 || index >= static_cast<int>(c.items.size()))
        throw InvalidArgumentException("No such combo box item", std::to_string(index));
    _backend.setComboSelection(_window.dialog, id, index);
    _backend.guarded([&] { _window.dialog.dispatchCommand(id, Notification::SelectionChanged); });
}

void ScriptedDialog::enter()
{
    if (_window.ended) throw IllegalStateException("The dialog has already ended");
    // Enter goes to the default button; a disabled default button swallows it. Without a default
    // button, Enter means OK.
    const ScriptedControl* def = _window.defaultButton();
    // A disabled or hidden default button makes Enter a silent no-op, not an error, unlike click.
    if (def && !(def->enabled && def->visible)) return;
    int id = def ? def->id : OK_BUTTON;
    _backend.guarded([&] { _window.dialog.dispatchCommand(id, Notification::Clicked); });
}

void ScriptedDialog::escape()
{
    if (_window.ended) throw IllegalStateException("The dialog has already ended");
    _backend.guarded([&] { _window.dialog.dispatchCommand(CANCEL_BUTTON, Notification::Clicked); });
}

void ScriptedDialog::command(WindowCommand command)
{
    if (_window.ended) throw IllegalStateException("The dialog has already ended");
    // Only About depends on an earlier offer; every other window command goes straight to the
    // dialog.
    if (command == WindowCommand::About && _window.aboutEntry.empty())
        throw IllegalStateException("The window offers no About entry", std::to_string(_window.dialogTemplate.id));
    _backend.guarded([&] { _window.dialog.dispatchWindowCommand(command); });
}

void ScriptedDialog::tick()
{
    if (_window.ended) throw IllegalStateException("The dialog has already ended");
    // A snapshot, because a handler may set or kill timers and so change the map during the loop;
    // a timer set during this tick first fires on the next one.
    std::vector<unsigned> ids = timers();
    for (unsigned id : ids) {
        // A handler may kill a later timer or end the dialog; a real window would not fire then.
        if (_window.ended || !_window.timers.count(id)) continue;
        _backend.guarded([&] { _window.dialog.OnTimer(id); });
    }
}

void ScriptedDialog::tickUntil(int id, const std::string& text, std::chrono::milliseconds deadline)
{
    // Checked once up front, so the loop below can dereference control(id) without a null test.
    need(_window, id);
    auto until = std::chrono::steady_clock::now() + deadline;
    // The text is compared before the deadline, so a control already showing it returns at once,
    // even with a zero deadline. If the dialog ends while the text still differs, the next tick
    // throws IllegalStateException rather than TimeoutException.
    while (_window.control(id)->text != text) {
        if (std::chrono::steady_clock::now() >= until) {
            throw TimeoutException("Control " + std::to_string(id) + " did not show \"" + text + "\" in time; it shows",
                                   "\"" + _window.control(id)->text + "\"");
        }
        tick();
        // Leaves as soon as the tick produced the text, without the sleep.
        if (_window.control(id)->text == text) break;
        // Paces the emulated timers like a window system's clock would (shorter than any real
        // period, so a wait never takes longer than the program's own timers make it).
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ScriptedDialog::caption() const { return _window.caption; }
std::string ScriptedDialog::text(int id) const { return need(_window, id).text; }
bool ScriptedDialog::enabled(int id) const { return need(_window, id).enabled; }
bool ScriptedDialog::visible(int id) const { return need(_window, id).visible; }
bool ScriptedDialog::checked(int id) const { return need(_window, id).checked; }
int ScriptedDialog::selection(int id) const { return need(_window, id).selection; }
std::vector<std::string> ScriptedDialog::items(int id) const { return need(_window, id).items; }
bool ScriptedDialog::exists(int id) const { return _window.control(id) != nullptr; }
bool ScriptedDialog::password(int id) const { return (need(_window, id).flags & ControlFlag::Password) != 0; }

std::vector<unsigned> ScriptedDialog::timers() const
{
    std::vector<unsigned> ids;
    // The ids come in ascending order, as std::map keeps them, so tick fires timers lowest id
    // first.
    for (const auto& [id, period] : _window.timers) ids.push_back(id);
    return ids;
}

std::string ScriptedDialog::aboutEntry() const { return _window.aboutEntry; }
int ScriptedDialog::icon() const { return _window.icon; }

int ScriptedDialog::focus() const
{
    // An explicit focus wins; otherwise the first enabled, visible tab stop in template order, and
    // -1 when there is none.
    if (_window.focus != -1) return _window.focus;
    for (const ScriptedControl& c : _window.controls)
        if ((c.flags & ControlFlag::TabStop) && c.enabled && c.visible) return c.id;
    return -1;
}

} // namespace Tovra::UI

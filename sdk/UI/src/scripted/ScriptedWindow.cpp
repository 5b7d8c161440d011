/*
 * Builds one window's controls from its template and finds them again by id or by role. Each
 * control copies its template fields, takes enabled and visible from the Disabled and Hidden
 * flags, and starts unchecked with no selection. The lookups are linear scans that return the
 * first match.
 */
#include "ScriptedWindow.h"

namespace Tovra::UI {

ScriptedWindow::ScriptedWindow(Dialog& d, const DialogTemplate& t) : dialog(d), dialogTemplate(t), caption(t.caption)
{
    for (const auto& c : t.controls) {
        ScriptedControl control;
        control.id = c.id;
        control.kind = c.kind;
        control.flags = c.flags;
        control.text = c.text;
        control.enabled = !(c.flags & ControlFlag::Disabled);
        control.visible = !(c.flags & ControlFlag::Hidden);
        control.items = c.items;
        controls.push_back(std::move(control));
    }
}

ScriptedControl* ScriptedWindow::control(int id)
{
    if (id == -1) return nullptr;
    // With duplicate ids, the control that comes first in the template is the one found.
    for (auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

const ScriptedControl* ScriptedWindow::control(int id) const
{
    return const_cast<ScriptedWindow*>(this)->control(id);
}

const ScriptedControl* ScriptedWindow::defaultButton() const
{
    for (const auto& c : controls)
        if (c.kind == ControlKind::Button && (c.flags & ControlFlag::DefaultButton)) return &c;
    return nullptr;
}

} // namespace Tovra::UI

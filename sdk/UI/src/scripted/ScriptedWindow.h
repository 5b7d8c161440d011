// One running dialog of the scripted back end: its controls made from the template table and the
// state a window system would keep for it (timers, About entry, icon, result).
#pragma once

#include "Tovra/UI/Dialog.h"
#include "Tovra/UI/DialogTemplate.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::UI {

struct ScriptedControl {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    unsigned flags = 0;
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    int selection = -1;
    std::vector<std::string> items;
};

struct ScriptedWindow {
    ScriptedWindow(Dialog& d, const DialogTemplate& t);

    // Null for an id the window lacks; -1 (the unnamed labels) is never found, as nothing can
    // address one of several controls sharing it.
    ScriptedControl* control(int id);
    const ScriptedControl* control(int id) const;
    const ScriptedControl* defaultButton() const;

    Dialog& dialog;
    const DialogTemplate& dialogTemplate;
    std::string caption;
    std::vector<ScriptedControl> controls;
    std::map<unsigned, unsigned> timers; // id -> period in ms
    std::string aboutEntry; // empty until offered
    int icon = 0;
    int focus = -1; // set by setFocus; -1 leaves the choice to the dialog manager's rule
    bool ended = false;
    Result result = Result::None;
};

} // namespace Tovra::UI

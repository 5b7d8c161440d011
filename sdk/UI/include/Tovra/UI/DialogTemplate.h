// Dialog templates and string resources as plain tables.
//
// The Win32 back end reads templates from the executable's resources. The other back ends get
// the same templates as tables that a build step generates from the program's .rc file and
// registers here at start-up, so a dialog is described once.
//
// Threads: register before the first dialog runs; lookups then come from the user-interface
// thread. Registering an id twice replaces the earlier entry.
#pragma once

#include <string>
#include <vector>

namespace Tovra::UI {

enum class ControlKind { Static, Edit, PushButton, DefPushButton, AutoCheckBox, GroupBox, ComboBox, Icon };

// Control style flags, the subset of the Win32 styles that changes what a control does.
enum ControlStyle : unsigned {
    CS_READONLY = 1u << 0,     // ES_READONLY: the user cannot type
    CS_PASSWORD = 1u << 1,     // ES_PASSWORD: the text is masked
    CS_NUMBER = 1u << 2,       // ES_NUMBER: typed characters other than digits are refused
    CS_UPPERCASE = 1u << 3,    // ES_UPPERCASE: typed letters become capitals
    CS_DISABLED = 1u << 4,     // WS_DISABLED at creation
    CS_ENDELLIPSIS = 1u << 5,  // SS_ENDELLIPSIS
    CS_NOPREFIX = 1u << 6,     // SS_NOPREFIX: "&" is shown, not an accelerator
    CS_GROUP = 1u << 7,        // WS_GROUP
    CS_TABSTOP = 1u << 8,      // WS_TABSTOP: takes the focus by the Tab key
    CS_AUTOHSCROLL = 1u << 9,  // ES_AUTOHSCROLL
    CS_VSCROLL = 1u << 10,     // WS_VSCROLL
    CS_DROPDOWNLIST = 1u << 11, // CBS_DROPDOWNLIST
    CS_HIDDEN = 1u << 12,      // created without WS_VISIBLE
};

// Dialog style flags.
enum DialogStyle : unsigned {
    DS_POPUP = 1u << 0,
    DS_CAPTION = 1u << 1,
    DS_SYSMENU = 1u << 2,
    DS_MINIMIZEBOX = 1u << 3,
    DS_VISIBLE = 1u << 4,
    DS_MODAL_FRAME = 1u << 5,
    DS_APPWINDOW = 1u << 6, // WS_EX_APPWINDOW: shown in the taskbar
};

struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text; // for an icon control, the icon resource id in decimal
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned style = 0;
    std::vector<std::string> items; // a combo box's initial items
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    std::string fontName;
    int fontSize = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned style = 0;
    std::vector<ControlTemplate> controls; // in template order, which is the tab order

    // The first control with the id, or null (-1 names several labels: the first is returned).
    const ControlTemplate* control(int controlId) const;
    // The ids of the controls that take the focus by Tab, in order.
    std::vector<int> tabOrder() const;
};

void registerDialogTemplate(DialogTemplate dialogTemplate);
// Null when no template has the id.
const DialogTemplate* findDialogTemplate(int templateId);
void registerString(int id, std::string text);
// Empty when no string has the id.
std::string findString(int id);

} // namespace Tovra::UI

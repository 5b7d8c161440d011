// Dialog templates, string and icon resources as plain tables.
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

// What a control is. A Button is a push button; a CheckBox ticks itself when clicked; a ComboBox
// is a drop-down list the user picks from (no typing); an Icon shows an icon resource.
enum class ControlKind { Static, Edit, Button, CheckBox, GroupBox, ComboBox, Icon };

// What a control does beyond its kind.
namespace ControlFlag {
inline constexpr unsigned DefaultButton = 1u << 0; // a button: Enter clicks it
inline constexpr unsigned ReadOnly = 1u << 1;      // an edit box the user cannot type into
inline constexpr unsigned Password = 1u << 2;      // an edit box whose text is masked
inline constexpr unsigned DigitsOnly = 1u << 3;    // typed characters other than 0-9 are refused
inline constexpr unsigned UpperCase = 1u << 4;     // typed letters become capitals
inline constexpr unsigned GroupStart = 1u << 5;    // starts a group for the arrow keys
inline constexpr unsigned TabStop = 1u << 6;       // takes the focus by the Tab key
inline constexpr unsigned AutoScroll = 1u << 7;    // an edit box scrolls its text sideways, never wraps
inline constexpr unsigned EndEllipsis = 1u << 8;   // a label too long for its place ends in "..."
inline constexpr unsigned NoPrefix = 1u << 9;      // "&" in the text is shown, not a mnemonic
inline constexpr unsigned Disabled = 1u << 10;     // disabled at creation
inline constexpr unsigned Hidden = 1u << 11;       // hidden at creation
} // namespace ControlFlag

// What a dialog window has beyond its caption.
namespace DialogFlag {
inline constexpr unsigned CloseBox = 1u << 0;      // a close box (and on Win32 a window menu)
inline constexpr unsigned MinimizeBox = 1u << 1;   // it can be minimised
inline constexpr unsigned ShowInTaskbar = 1u << 2; // it has a task bar entry of its own
} // namespace DialogFlag

struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text; // for an icon control, the icon resource id in decimal
    // Position and size in dialog units (a quarter of the font's average character width, an
    // eighth of its height): exact for Win32, hints for back ends that lay out by themselves.
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned flags = 0;             // ControlFlag
    std::vector<std::string> items; // a combo box's initial items
    // For a label: the id of the field it names (its mnemonic moves the focus there, and
    // assistive technology reads it as the field's name); 0 for none.
    int labelFor = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    std::string fontName;
    int fontSize = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned flags = 0;                    // DialogFlag
    std::vector<ControlTemplate> controls; // in template order, which is the tab order

    // The first control with the id, or null (-1 names several labels: the first is returned).
    const ControlTemplate* control(int controlId) const;
    // The ids of the controls that take the focus by Tab, in order.
    std::vector<int> tabOrder() const;
};

// A text with "&" mnemonics, read by the one rule every back end follows: "&x" makes x the
// mnemonic (the first such only), "&&" stands for a literal "&", a "&" at the end is dropped.
struct MnemonicText {
    std::string text;  // without the markers
    int index = -1;    // the byte offset of the mnemonic character in text, -1 for none
};
MnemonicText parseMnemonic(const std::string& marked);

void registerDialogTemplate(DialogTemplate dialogTemplate);
// Null when no template has the id.
const DialogTemplate* findDialogTemplate(int templateId);
void registerString(int id, std::string text);
// Empty when no string has the id.
std::string findString(int id);
// An icon resource: the bytes of its .ico file.
void registerIcon(int id, std::string data);
// Null when no icon has the id.
const std::string* findIcon(int id);

} // namespace Tovra::UI

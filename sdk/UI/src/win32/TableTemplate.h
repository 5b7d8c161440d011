// Windows only: dialogs and icons for the Win32 back end from the registered tables
// (DialogTemplate.h), for a program whose executable has no resources for them.
//
// The program's own dialogs come from its DIALOGEX resources; the tables exist for the other back
// ends. A program (or a test) that registers only tables would otherwise have no dialogs on
// Windows, and the same tables could not be held to the same contract on every back end.
#pragma once

#include "Tovra/UI/DialogTemplate.h"

#include <windows.h>

#include <string>
#include <vector>

namespace Tovra::UI {

// The table as the DLGTEMPLATEEX that the resource compiler would make of the .rc statements
// behind it (DialogBoxIndirectParamW takes its data()). Icon controls name their icon resource
// only when the module has one; the caller puts the registered icon there itself.
std::vector<WORD> buildDialogTemplate(const DialogTemplate& table, HMODULE module);
// The table's controls in the order the template creates them: the table's order, except that a
// label naming a field stands right before it, where the dialog manager looks for a field's label.
std::vector<const ControlTemplate*> tableControlOrder(const DialogTemplate& table);

// The icon in the .ico file's bytes closest to cx by cy, as LoadImage picks from an icon resource;
// null when the bytes hold no icon that the system can read. The caller destroys it.
HICON iconFromIcoFile(const std::string& data, int cx, int cy);

} // namespace Tovra::UI

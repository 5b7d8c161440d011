// Windows only: what tests need to know of the Win32 back end's windows beyond what the windows
// themselves tell (sdk/UI/tests/win32). Not part of the dialog layer's interface; the program
// never calls it.
//
// Calls come from the user-interface thread while the process's back end is the Win32 one; for
// any other back end, and for windows that are not the back end's running dialogs (message boxes,
// the file dialog, foreign windows), they answer null or 0.
#pragma once

#include <windows.h>

namespace Tovra::UI {
class Dialog;
}

namespace Tovra::UI::Win32Testing {

// The dialog that runs in the window.
Dialog* dialogOf(HWND window);
// The icon resource id that setIcon last gave the window, 0 for none. Whether an image was made of
// it, the window's WM_GETICON tells.
int iconOf(HWND window);

} // namespace Tovra::UI::Win32Testing

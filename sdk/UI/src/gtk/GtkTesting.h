// Linux only: what tests need to act on the GTK back end's windows as a user would, and to
// photograph them. Not part of the dialog layer's interface; the program never calls it.
//
// Every call comes from the user-interface thread, typically from a main loop callback that the
// test scheduled before opening the dialog. The user actions refuse (IllegalStateException) what
// a user could not do: typing into a read-only, disabled or hidden box, clicking a disabled or
// hidden button.
#pragma once

#include "gtk/GtkBackend.h"

#include <chrono>
#include <functional>
#include <string>

namespace Tovra::UI::GtkTesting {

// The process's back end as the GTK one; IllegalStateException when another one is set.
GtkBackend& backend();
// The innermost running dialog's window, null when none runs.
GtkDialogWindow* innermost();
// The control's widget in the innermost window; NotFoundException when it has none.
GtkWidget* control(int id);

// Types the text into an edit box through the editable's insertion path (so the typing filters
// apply), after deleting what it held, as a user selecting all and typing over it.
void type(int id, const std::string& text);
void click(int id);
// Picks the item as the user does from the list (SelectionChanged); InvalidArgumentException for
// an index outside it.
void select(int id, int index);
// A key press and release delivered to the innermost window as the display would deliver them.
void pressKey(guint keyval, GdkModifierType modifiers = static_cast<GdkModifierType>(0));
// Closes the innermost window as its close box does (a delete event).
void close();
// Chooses the About entry of the innermost window's menu; IllegalStateException when it has none.
void chooseAbout();

// Runs the main loop until done() or the deadline; returns done().
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);
// Waits (bounded) until the window is drawn, then saves what the display shows of it as a PNG.
// Throws an Exception when it cannot.
void saveScreenshot(GtkWidget* toplevel, const std::string& path);

} // namespace Tovra::UI::GtkTesting

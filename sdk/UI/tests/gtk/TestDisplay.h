// Linux only: a display of the test process's own for the GTK tests.
#pragma once

#include <string>

namespace Tovra::UI::Testing {

// Starts a private Xvfb server once per process (stopped at exit) and points DISPLAY at it, so
// that the tests neither need nor disturb the desktop of whoever runs them, and several test
// processes run side by side. Throws an Exception when the server does not come up in time.
void useTestDisplay();

// Where screenshots go: $QUORVEX_SCREENSHOT_DIR, else the build tree's screenshots directory
// (created on demand).
std::string screenshotPath(const std::string& name);

} // namespace Tovra::UI::Testing

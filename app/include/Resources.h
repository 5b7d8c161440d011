// The program's resources: the dialog templates and strings for the dialog back ends that read no
// Win32 resources, and the built-in defaults.
//
// One source: app/res/Quorvex.rc. Windows links the compiled resources (the QuorvexRc object
// library) into every executable that calls builtInDefaults; the tables that registerResources
// hands to the dialog layer are generated from the same file at build time, and on Linux the
// defaults text is compiled in from res/defaults-linux.properties.
//
// Threads: the user-interface thread, at start-up.
#pragma once

#include <string>

namespace Quorvex {

// Registers the dialog templates and the string table with the dialog layer (DialogTemplate.h).
// Calling it again is harmless.
void registerResources();

// The built-in defaults as property text, byte for byte (CR LF lines). Windows: resource type
// 384, name 130 of the running executable; AssertionViolationException "hModule", "hRes" or
// "hData" when the module, the resource or its data cannot be had.
std::string builtInDefaults();

} // namespace Quorvex

// What the build generates from res/Quorvex.rc (cmake/rc2table.py) and, on Linux, from
// res/defaults-linux.properties.
#pragma once

void registerGeneratedResources();

extern const char builtInDefaultsText[];
extern const unsigned builtInDefaultsTextSize;

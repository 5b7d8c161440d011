// Linux: the back ends the contract suite holds to Backend.h.
#pragma once

#include "ScriptedDriver.h"
#include "gtk/GtkDriver.h"

#include <gtest/gtest.h>

namespace Tovra::UI::Testing {
using ContractDrivers = ::testing::Types<ScriptedDriver, GtkDriver>;
} // namespace Tovra::UI::Testing

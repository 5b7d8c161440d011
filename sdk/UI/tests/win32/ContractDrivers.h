// Windows: the back ends the contract suite holds to Backend.h.
#pragma once

#include "ScriptedDriver.h"
#include "Win32Driver.h"

#include <gtest/gtest.h>

namespace Tovra::UI::Testing {
using ContractDrivers = ::testing::Types<ScriptedDriver, Win32Driver>;
} // namespace Tovra::UI::Testing

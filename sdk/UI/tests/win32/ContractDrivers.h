// Windows: the back ends the contract suite holds to Backend.h. The Win32 back end joins once a
// driver can act on its windows from the test's thread under Wine.
#pragma once

#include "ScriptedDriver.h"

#include <gtest/gtest.h>

namespace Tovra::UI::Testing {
using ContractDrivers = ::testing::Types<ScriptedDriver>;
} // namespace Tovra::UI::Testing

// The one rule for boolean channel properties ("flush", "compress", "rotateOnOpen"): true
// exactly when the value is "true" in any letter case.
#pragma once

#include "Tovra/String.h"

#include <string>

namespace Tovra {

inline bool isTrueFlag(const std::string& value) { return equalsIgnoreCase(value, "true"); }

} // namespace Tovra

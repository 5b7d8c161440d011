// Win32: how a ShellExecuteW result reads. Kept apart so that the rule can be tested.
#pragma once

#include <cstdint>

namespace Quorvex {

// ShellExecuteW answers a value greater than 32 on success; 0 to 32 are errors, 32 itself being
// SE_ERR_DLLNOTFOUND.
constexpr bool shellExecuteSucceeded(std::intptr_t result) { return result > 32; }

} // namespace Quorvex

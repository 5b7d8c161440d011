// Facts about the machine the process runs on.
#pragma once

#include <string>

namespace Tovra::Environment {

// The computer's name, UTF-8. Throws SystemException "Cannot get computer name" when the
// system cannot tell it (on Windows also when it is longer than 15 characters).
std::string nodeName();

} // namespace Tovra::Environment

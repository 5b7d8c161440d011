// Facts about the machine the process runs on, and the process's environment variables.
#pragma once

#include <string>

namespace Tovra::Environment {

// The computer's name, UTF-8. Throws SystemException "Cannot get computer name" when the
// system cannot tell it (on Windows also when it is longer than 15 characters).
std::string nodeName();

// The running program's full path, UTF-8, however long it is (Windows: the module file name,
// which may exceed MAX_PATH; POSIX: /proc/self/exe). Throws SystemException "Cannot get
// application file name." when the system cannot tell it.
std::string executablePath();

// Whether the variable is set (an empty value counts as set).
bool has(const std::string& name);
// The variable's value; NotFoundException with the name when it is not set.
std::string get(const std::string& name);
// The value, or defaultValue when the variable is not set.
std::string get(const std::string& name, const std::string& defaultValue);

// The text with its %NAME% references to set variables replaced by their values; references
// to unset variables stay as written. On Windows this is the system's own expansion, and the
// text comes back unchanged when the system refuses it or the result would not fit in 32,766
// UTF-16 units. Never throws.
std::string expand(const std::string& text);

// Removes the variable from this process's environment, so that programs started afterwards do
// not inherit it (a secret handed over once, for example). Nothing happens when it is not set.
void unset(const std::string& name);

} // namespace Tovra::Environment

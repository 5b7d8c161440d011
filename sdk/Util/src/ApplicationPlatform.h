// Facts about the running executable that differ by platform (src/win32, src/posix).
#pragma once

#include <string>

namespace Tovra::Util::ApplicationPlatform {

// The executable's full path in UTF-8. Throws SystemException "Cannot get application file name."
std::string executablePath();

// The separator that ends the directory values of the application.* keys.
char separator();

// Whether command-line options are written Unix style ("--name") rather than "/name".
bool unixStyleOptions();

} // namespace Tovra::Util::ApplicationPlatform

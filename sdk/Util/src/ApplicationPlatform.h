// Facts about the running executable that differ by platform (src/win32, src/posix).
#pragma once

#include <string>

namespace Tovra::Util::ApplicationPlatform {

// Whether the file or directory at path (UTF-8) is the running user's own, so that nobody else
// can have put or changed what it holds. POSIX: owned by the effective user and not writable by
// others (nor by a group other than the user's own). Windows: its owner is the process token's
// user or the token's default owner (Administrators in an elevated process). False when the
// path cannot be examined.
bool ownedByUser(const std::string& path);

// The separator that ends the directory values of the application.* keys.
char separator();

// Whether command-line options are written Unix style ("--name") rather than "/name".
bool unixStyleOptions();

} // namespace Tovra::Util::ApplicationPlatform

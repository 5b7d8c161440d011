// Platform queries behind SystemConfiguration; implemented once in win32/ and once in posix/.
// Directory results end in the platform's separator. Failures of the current-directory and
// temporary-directory queries throw SystemException; the other queries do not fail.
#pragma once

#include <string>

namespace Tovra::Util::SystemInfo {

std::string osName();
std::string osVersion();
std::string osArchitecture();
// The first adapter's hardware address as 12 lower-case hex digits, "000000000000" when unknown.
std::string nodeId();
std::string currentDir();
std::string homeDir();
std::string configHomeDir();
std::string cacheHomeDir();
std::string dataHomeDir();
// Where a program keeps what it writes as it runs (logs): POSIX $XDG_STATE_HOME or
// ~/.local/state/; Windows the same as dataHomeDir.
std::string stateHomeDir();
std::string tempHomeDir();
std::string tempDir();
std::string configDir();
// False when the variable is not set.
bool environmentVariable(const std::string& name, std::string& value);

} // namespace Tovra::Util::SystemInfo

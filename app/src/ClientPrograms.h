// What the search for the client programs differs in by platform; one definition in win32/
// and one in posix/.
#pragma once

namespace Quorvex::ClientPrograms {

// Between the directories of PATH.
extern const char pathListSeparator;
// Between a directory and a file name (both "\" and "/" end a directory on Windows).
extern const char directorySeparator;

// The file names searched on PATH.
extern const char* const sshFileName;
extern const char* const sftpFileName;
extern const char* const puttyFileName;
extern const char* const rdpFileName;
extern const char* const vncFileName;

} // namespace Quorvex::ClientPrograms

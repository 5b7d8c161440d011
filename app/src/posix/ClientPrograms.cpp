// POSIX: the client programs as Linux distributions name them, and the PATH syntax.
#include "ClientPrograms.h"

namespace Quorvex::ClientPrograms {

const char pathListSeparator = ':';
const char directorySeparator = '/';

const char* const sshFileName = "ssh";
const char* const sftpFileName = "sftp";
const char* const puttyFileName = "putty";
const char* const rdpFileName = "xfreerdp";
const char* const vncFileName = "vncviewer";

} // namespace Quorvex::ClientPrograms

// Win32: the Windows names of the client programs and the PATH syntax.
#include "ClientPrograms.h"

namespace Quorvex::ClientPrograms {

const char pathListSeparator = ';';
const char directorySeparator = '\\';

const char* const sshFileName = "ssh.exe";
const char* const sftpFileName = "sftp.exe";
const char* const puttyFileName = "putty.exe";
const char* const rdpFileName = "mstsc.exe";
const char* const vncFileName = "vncviewer.exe";

} // namespace Quorvex::ClientPrograms

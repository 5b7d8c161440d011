// The per-user settings and the search for the client programs.
//
// The per-user settings are the registry key settingsKey (on Linux the file-backed store of
// RegistryKey). They are not a layer of the application configuration: every user opens its
// own configuration with openUserSettings, uses it and releases it, so each read sees what an
// earlier step wrote.
//
// Threads: the user-interface thread.
#pragma once

#include "Tovra/Util/AbstractConfiguration.h"
#include "Tovra/Util/WinRegistryConfiguration.h"

#include <string>

namespace Quorvex {

extern const char* const settingsKey; // "HKEY_CURRENT_USER\Software\Quorvan\Quorvex"

Tovra::Util::WinRegistryConfiguration::Ptr openUserSettings();

// The text as one segment of a settings key: every "." (which would start a subkey) as "_".
std::string keySegment(std::string text);
// "Connections.<host>.<program>.<name>" with host and program as key segments.
std::string connectionKey(const std::string& host, const std::string& program, const std::string& name);

// %NAME% references of set environment variables expanded (Environment::expand); the path
// unchanged when the system refuses the expansion.
std::string expandPath(const std::string& path);
// The file in the first PATH directory that has it (PATH split at ";" on Windows, ":" on Linux;
// entries trimmed, quoted entries unquoted, empty ones skipped; a directory of that name does
// not count); empty when none. NotFoundException "PATH" when PATH is not set.
std::string findInPath(const std::string& fileName);

// Each: the configured default path (key sshPath, … of the application configuration, expanded)
// when something exists there, else the program's file name searched on PATH ("ssh.exe",
// "sftp.exe", "putty.exe", "mstsc.exe", "vncviewer.exe"; on Linux "ssh", "sftp", "putty",
// "xfreerdp", "vncviewer"); empty when none. NotFoundException when appConfig lacks the key.
std::string findSshClient(const Tovra::Util::AbstractConfiguration& appConfig);
std::string findSftpClient(const Tovra::Util::AbstractConfiguration& appConfig);
std::string findPuttyClient(const Tovra::Util::AbstractConfiguration& appConfig);
std::string findRdpClient(const Tovra::Util::AbstractConfiguration& appConfig);
std::string findVncClient(const Tovra::Util::AbstractConfiguration& appConfig);

// Fills sshPath (PuTTY as fallback), sftpPath, rdpPath and vncPath of the per-user settings
// where they are empty and a program was found; existing values are left alone.
void detectClientPrograms(const Tovra::Util::AbstractConfiguration& appConfig);
// Stores proxyConfig 1 or 0 from the system proxy when the per-user settings have none yet.
void initProxyConfig();

} // namespace Quorvex

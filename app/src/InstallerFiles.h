// File and rollback helpers shared by both platforms' Installer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Quorvex::InstallerFiles {

// A UTF-8 path as the file system takes it (UTF-16 on Windows).
std::filesystem::path path(const std::string& utf8);
std::string utf8(const std::filesystem::path& path);

// Copies the bytes of from to to, creating to's missing directories; to is truncated first.
// Throws OpenFileException, CreateFileException or WriteFileException with the path.
void copyFile(const std::string& from, const std::string& to);

// The directory of path that create_directories would make first: the nearest ancestor that
// does not exist (empty when the parent exists). Removing it undoes that call.
std::filesystem::path firstMissingDirectory(const std::filesystem::path& directory);

// The file name with "Uninstaller" appended to its base name: Quorvex.exe -> QuorvexUninstaller.exe.
std::string uninstallerFileName(const std::string& fileName);

// What a failed install has to take back, run newest first. Each step is best effort: a failure
// of one does not stop the others, and none throws.
class Undo {
public:
    void add(std::function<void()> step) { _steps.push_back(std::move(step)); }
    void run() noexcept;

private:
    std::vector<std::function<void()>> _steps;
};

} // namespace Quorvex::InstallerFiles

/*
 * File helpers for installing and removing the program. They convert between UTF-8 strings and
 * filesystem paths and copy bytes, reporting each failure with its path. They also find the
 * directory a create_directories call would make first and name the uninstaller. Undo replays
 * recorded steps in reverse order.
 */
#include "InstallerFiles.h"

#include "Tovra/Exception.h"

#include <fstream>

namespace Quorvex::InstallerFiles {

std::filesystem::path path(const std::string& utf8)
{
    // Building from char8_t makes the path read the bytes as UTF-8 rather than in the local code
    // page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void copyFile(const std::string& from, const std::string& to)
{
    const auto target = path(to);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    // A failure to create the directories is reported with the parent directory's path and the
    // system error code.
    if (ec) throw Tovra::CreateFileException(utf8(target.parent_path()), ec.value());
    std::ifstream in(path(from), std::ios::binary);
    if (!in) throw Tovra::OpenFileException(from);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw Tovra::CreateFileException(to);
    char buffer[8192];
    // The loop ends once a read comes up short; that last partial block is still written, because
    // gcount counts it.
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0 && !out.write(buffer, in.gcount())) throw Tovra::WriteFileException(to);
    }
    if (in.bad()) throw Tovra::ReadFileException(from);
    // Closing flushes the stream, so a failure here is reported as a write error.
    out.close();
    if (!out) throw Tovra::WriteFileException(to);
}

std::filesystem::path firstMissingDirectory(const std::filesystem::path& directory)
{
    std::filesystem::path missing;
    std::error_code ec;
    // Walks upward while the path does not exist, keeping the last missing one; an existence check
    // that errors counts as missing. For example, for /a/b/c with only /a present, the result is
    // /a/b.
    for (auto p = directory; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing = p;
        // At a root, parent_path equals the path itself, so the walk stops there.
        if (p == p.parent_path()) break;
    }
    return missing;
}

std::string uninstallerFileName(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    // With no dot, or only a leading dot, the suffix goes at the end: ".profile" gives
    // ".profileUninstaller".
    if (dot == std::string::npos || dot == 0) return fileName + "Uninstaller";
    return fileName.substr(0, dot) + "Uninstaller" + fileName.substr(dot);
}

void Undo::run() noexcept
{
    // Newest first, so later steps are taken back before the earlier ones they were built on.
    for (auto step = _steps.rbegin(); step != _steps.rend(); ++step) {
        try {
            (*step)();
        } catch (...) {
            // Best effort: what cannot be taken back stays, and the install's own error is the
            // one the user sees.
        }
    }
    // Clearing the steps makes a second run do nothing.
    _steps.clear();
}

} // namespace Quorvex::InstallerFiles

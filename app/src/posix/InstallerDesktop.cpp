// POSIX: the desktop entry, the icon and the scheme handler of a per-user install.
#include "InstallerDesktop.h"

#include "InstallerFiles.h"

#include "Tovra/Exception.h"
#include "Tovra/Process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace Quorvex::InstallerDesktop {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string homeDirectory()
{
    const std::string home = environment("HOME");
    if (home.empty()) throw Tovra::NotFoundException("HOME");
    return home;
}

// An XDG variable counts only when it holds an absolute path, as the base directory rules say.
std::string dataHome()
{
    const std::string value = environment("XDG_DATA_HOME");
    return value.starts_with('/') ? value : homeDirectory() + "/.local/share";
}

std::string configHome()
{
    const std::string value = environment("XDG_CONFIG_HOME");
    return value.starts_with('/') ? value : homeDirectory() + "/.config";
}

std::string desktopFilePath() { return dataHome() + "/applications/" + desktopFileName; }
std::string iconPath() { return dataHome() + "/icons/hicolor/scalable/apps/quorvex.svg"; }

std::string desktopEntry(const std::string& productName, const std::string& installPath, const std::string& scheme)
{
    // Exec names the path by the desktop entry rules. A literal % is written %%, since a single
    // one starts a field code such as %u. A path with a character the rules reserve is quoted:
    // inside double quotes, ", `, $ and \ are escaped with a backslash (and the backslash itself
    // doubled once more by the string rules). Any other path stays bare, because xdg-open's own
    // fallback (a session without a desktop environment) takes the Exec line's first word as it
    // stands and cannot start a quoted one.
    const bool reserved = installPath.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string path;
    for (char c : installPath) {
        if (reserved && (c == '"' || c == '`' || c == '$')) path += "\\\\";
        if (reserved && c == '\\') path += "\\\\\\";
        if (c == '%') path += '%';
        path += c;
    }
    if (reserved) path = "\"" + path + "\"";
    return "[Desktop Entry]\n"
           "Name=" + productName + "\n"
           "Exec=" + path + " %u\n"
           "Terminal=false\n"
           "Type=Application\n"
           "MimeType=x-scheme-handler/" + scheme + ";\n"
           "Icon=quorvex\n"
           "NoDisplay=false\n";
}

const char* iconSvg()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
           "  <rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"12\" fill=\"#1f5f8b\"/>\n"
           "  <circle cx=\"30\" cy=\"30\" r=\"15\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"6\"/>\n"
           "  <path d=\"M38 38 L50 50\" stroke=\"#f2b134\" stroke-width=\"7\" stroke-linecap=\"round\"/>\n"
           "</svg>\n";
}

void makeDefaultHandler(const std::string& scheme)
{
    Tovra::Process::Options options;
    options.standardInput = Tovra::Process::Stream::Null;
    options.standardOutput = Tovra::Process::Stream::Null;
    options.standardError = Tovra::Process::Stream::Null;
    const auto child =
        Tovra::Process::launch("xdg-mime", {"default", desktopFileName, "x-scheme-handler/" + scheme}, options);
    int code = 0;
    if (!child.tryWait(30000, code)) {
        Tovra::Process::kill(child);
        child.wait();
        throw Tovra::TimeoutException("xdg-mime did not finish");
    }
    if (code != 0) throw Tovra::SystemException("xdg-mime failed with exit code " + std::to_string(code));
}

namespace {

bool onlyEmptySections(const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        if (!line.empty() && line[0] != '[') return false;
    return true;
}

// Drops our desktop file from every "x-scheme-handler/<scheme>=" line of one mimeapps.list.
void forgetIn(const std::string& file, const std::string& scheme)
{
    const std::string key = "x-scheme-handler/" + scheme + "=";
    std::ifstream in(InstallerFiles::path(file));
    if (!in) return;
    std::vector<std::string> lines;
    bool changed = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            std::string kept;
            std::istringstream entries(line.substr(key.size()));
            for (std::string entry; std::getline(entries, entry, ';');)
                if (!entry.empty() && entry != desktopFileName) kept += entry + ";";
            changed = true;
            if (kept.empty()) continue;
            line = key + kept;
        }
        lines.push_back(line);
    }
    in.close();
    if (!changed) return;
    if (onlyEmptySections(lines)) {
        std::filesystem::remove(InstallerFiles::path(file));
        return;
    }
    std::ofstream out(InstallerFiles::path(file), std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
}

} // namespace

void forgetDefaultHandler(const std::string& scheme)
{
    forgetIn(configHome() + "/mimeapps.list", scheme);
    forgetIn(dataHome() + "/applications/mimeapps.list", scheme);
}

} // namespace Quorvex::InstallerDesktop

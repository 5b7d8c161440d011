// POSIX: programs are started directly; a per-user installation needs no elevation.
#include "Shell.h"

#include "Tovra/Exception.h"
#include "Tovra/Process.h"

#include <cstdlib>
#include <iostream>

namespace Quorvex {

namespace {

bool startDetached(const std::string& file, const Tovra::Process::Args& args)
{
    try {
        Tovra::Process::launch(file, args);
        return true;
    } catch (Tovra::Exception&) {
        return false;
    }
}

} // namespace

bool runElevated(const std::string& file, const std::string& parameter)
{
    return startDetached(file, parameter.empty() ? Tovra::Process::Args{} : Tovra::Process::Args{parameter});
}

bool openProgram(const std::string& file)
{
    // Installed from a terminal without a desktop (over ssh, by a script): there is no window to
    // open the settings in, and the program would only say so.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return true;
    return startDetached(file, {});
}

void showUsage(const std::string&, const std::string& text) { std::cout << text << std::flush; }

} // namespace Quorvex

// The program's start: the dialog back end, the application object, its command line, its run.
// Shared by the entry points of both platforms; the process ends when startQuorvex returns.
#pragma once

#include "QuorvanApp.h"
#include "Resources.h"
#include "TunnelLink.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/Exception.h"
#include "Tovra/UI/Backend.h"
#include "Tovra/UI/ScriptedBackend.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace Quorvex {

// Tells the user that the program cannot show its windows (each entry point in its own way: a
// GUI program has no visible standard error).
void reportStartFailure(const std::string& text);

// True when the command line asks only for what needs no window (a terminal over ssh, a package
// script): the usage, installing, uninstalling.
template <class Char>
bool windowlessAction(int argc, Char* argv[])
{
    if (argc < 2) return false;
    for (int i = 1; i < argc; ++i) {
        const std::basic_string<Char> arg = argv[i];
        bool known = false;
        for (const char* option : {"--help", "--install", "--uninstall"})
            known = known || arg == std::basic_string<Char>(option, option + std::char_traits<char>::length(option));
        if (!known) return false;
    }
    return true;
}

// The desktop's real windows; or, with QUORVEX_UI_SCRIPT naming a dialog script (tests, the demo),
// the scripted back end, which prints every status change and message box. Without a desktop
// (no display), a windowless action gets its messages on standard error; anything else fails with
// the desktop's reason. The templates, strings and icon go to the tables first, which every back
// end but Win32's builds its windows from.
inline bool installDialogBackend(bool windowless)
{
    registerResources();
    const char* script = std::getenv("QUORVEX_UI_SCRIPT");
    if (!script || !*script) {
        std::unique_ptr<Tovra::UI::Backend> desktop;
        try {
            desktop = Tovra::UI::createDesktopBackend();
        } catch (Tovra::SystemException& exc) {
            if (!windowless) throw;
            desktop = Tovra::UI::createConsoleBackend(std::cerr, exc.displayText());
        }
        if (!desktop && windowless) desktop = Tovra::UI::createConsoleBackend(std::cerr, "no desktop back end");
        if (!desktop) return false;
        Tovra::UI::setBackend(std::move(desktop));
        return true;
    }
    auto backend = std::make_unique<Tovra::UI::ScriptedBackend>();
    backend->setOutput(&std::cout);
    backend->loadScriptFile(script);
    Tovra::UI::setBackend(std::move(backend));
    return true;
}

// Blanks the link's bearer token, in place, in the process's own argument strings: on Linux they
// are what every local user reads in /proc/PID/cmdline for as long as the tunnel runs. The
// application object has its copy by then.
inline void concealTokens(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const auto& [offset, length] : tokenSpans(argv[i])) std::fill_n(argv[i] + offset, length, '*');
    }
}
// Windows: the wide arguments are the program's own copy of the command line, which other users
// cannot read; the configuration's copy is blanked as everywhere.
inline void concealTokens(int, wchar_t*[]) {}

// Returns the process's exit code: 0 after a run, 1 when start-up failed.
template <class Char>
int startQuorvex(int argc, Char* argv[])
{
    try {
        if (!installDialogBackend(windowlessAction(argc, argv))) {
            reportStartFailure("This build has no desktop dialogs yet; set QUORVEX_UI_SCRIPT to a dialog script.");
            return 1;
        }
    } catch (Tovra::SystemException& exc) {
        // No desktop to show windows on: its reason, as a sentence of its own.
        reportStartFailure(exc.message());
        return 1;
    } catch (Tovra::Exception& exc) {
        reportStartFailure(exc.displayText());
        return 1;
    }
    Tovra::AutoPtr<QuorvanApp> app(new QuorvanApp);
    try {
        app->init(argc, argv);
    } catch (Tovra::Exception& exc) {
        Tovra::UI::backend().messageBox(nullptr, "Error initializing application.\r\n\r\n" + exc.displayText(),
                                        "Error", Tovra::UI::MessageIcon::Error, Tovra::UI::MessageButtons::OK);
        return 1;
    }
    concealTokens(argc, argv);
    app->concealTokens();
    app->run();
    return 0;
}

} // namespace Quorvex

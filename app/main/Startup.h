// The program's start: the dialog back end, the application object, its command line, its run.
// Shared by the entry points of both platforms; the process ends when startQuorvex returns.
#pragma once

#include "QuorvanApp.h"
#include "Resources.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/Exception.h"
#include "Tovra/UI/Backend.h"
#include "Tovra/UI/ScriptedBackend.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace Quorvex {

// Until the desktop back ends exist, the program's windows run from a script file named by
// QUORVEX_UI_SCRIPT (tests, the demo); every status change and message box is printed.
inline bool installDialogBackend()
{
    const char* script = std::getenv("QUORVEX_UI_SCRIPT");
    if (!script || !*script) return false;
    auto backend = std::make_unique<Tovra::UI::ScriptedBackend>();
    backend->setOutput(&std::cout);
    backend->loadScriptFile(script);
    Tovra::UI::setBackend(std::move(backend));
    registerResources();
    return true;
}

// Returns the process's exit code: 0 after a run, 1 when start-up failed.
template <class Char>
int startQuorvex(int argc, Char* argv[])
{
    try {
        if (!installDialogBackend()) {
            std::cerr << "quorvex: this build has no desktop dialogs yet; set QUORVEX_UI_SCRIPT to a dialog script"
                      << std::endl;
            return 1;
        }
    } catch (Tovra::Exception& exc) {
        std::cerr << "quorvex: " << exc.displayText() << std::endl;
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
    app->run();
    return 0;
}

} // namespace Quorvex

// Calls into a dialog from a desktop back end. The window system's dispatcher between a handler
// and the modal loop (Win32's window procedure, GTK's signal emission) cannot carry an exception,
// so none leaves a handler: each is logged on the "UI" logger, and the call's value is then the
// default of its type.
#pragma once

#include "Tovra/Exception.h"
#include "Tovra/Logger.h"

#include <exception>
#include <string>

namespace Tovra::UI {

template <class Call>
auto guarded(const char* what, Call call) -> decltype(call())
{
    try {
        return call();
    } catch (const Exception& e) {
        Logger::get("UI").error(std::string("A dialog handler failed (") + what + "): " + e.displayText());
    } catch (const std::exception& e) {
        Logger::get("UI").error(std::string("A dialog handler failed (") + what + "): " + e.what());
    } catch (...) {
        Logger::get("UI").error(std::string("A dialog handler failed (") + what + ") with an unknown exception");
    }
    return decltype(call())();
}

} // namespace Tovra::UI

// The process-wide handler for exceptions that reach the top of a thread the library started
// (threads, pooled threads, the TCP server). The default handler does nothing.
// set() is thread-safe; the handler's operations may be called from any thread and must not throw.
#pragma once

#include "Tovra/Exception.h"

namespace Tovra {

class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void exception(const Exception& exc);
    virtual void exception(const std::exception& exc);
    virtual void exception();

    static void handle(const Exception& exc) noexcept;
    static void handle(const std::exception& exc) noexcept;
    static void handle() noexcept;
    // Call only inside a catch block: hands the exception being handled to the matching
    // handle() overload, so thread tops need one catch (...) each.
    static void handleCurrent() noexcept;
    // Installs a handler (not owned; nullptr restores the default); returns the previous one.
    static ErrorHandler* set(ErrorHandler* handler);
    static ErrorHandler* get();
};

} // namespace Tovra

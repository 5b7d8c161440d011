/*
 * Holds the process-wide error handler in an atomic pointer that starts at a built-in default
 * whose callbacks do nothing. handle() forwards to the current handler and swallows anything it
 * throws, so destructors and thread loops can call it. Passing nullptr to set() restores the
 * default.
 */
#include "Tovra/ErrorHandler.h"

#include <atomic>

namespace Tovra {

namespace {
ErrorHandler gDefault;
std::atomic<ErrorHandler*> gHandler{&gDefault};
} // namespace

void ErrorHandler::exception(const Exception&) {}
void ErrorHandler::exception(const std::exception&) {}
void ErrorHandler::exception() {}

void ErrorHandler::handle(const Exception& exc) noexcept
{
    try { gHandler.load()->exception(exc); } catch (...) {}
}

void ErrorHandler::handle(const std::exception& exc) noexcept
{
    try { gHandler.load()->exception(exc); } catch (...) {}
}

void ErrorHandler::handle() noexcept
{
    try { gHandler.load()->exception(); } catch (...) {}
}

void ErrorHandler::handleCurrent() noexcept
{
    try {
        // Rethrows the exception currently being handled so it can be sorted by type; this must be
        // called inside a catch block, because otherwise throw; calls std::terminate.
        throw;
    } catch (const Exception& exc) {
        handle(exc);
    } catch (const std::exception& exc) {
        handle(exc);
    } catch (...) {
        handle();
    }
}

ErrorHandler* ErrorHandler::set(ErrorHandler* handler)
{
    ErrorHandler* previous = gHandler.exchange(handler ? handler : &gDefault);
    // The default handler is reported as nullptr, so saving the result and passing it back to
    // set() restores the default.
    return previous == &gDefault ? nullptr : previous;
}

ErrorHandler* ErrorHandler::get() { return gHandler.load(); }

} // namespace Tovra

/*
 * Holds the one process-wide back end that every dialog call goes through; backend() throws
 * IllegalStateException until setBackend has installed one.
 */
#include "Tovra/UI/Backend.h"

#include "Tovra/Exception.h"

namespace Tovra::UI {

namespace {
std::unique_ptr<Backend>& current()
{
    static std::unique_ptr<Backend> instance;
    return instance;
}
} // namespace

Backend& backend()
{
    if (!current()) throw IllegalStateException("No dialog back end has been set");
    return *current();
}

void setBackend(std::unique_ptr<Backend> backend)
{
    current() = std::move(backend);
}

} // namespace Tovra::UI

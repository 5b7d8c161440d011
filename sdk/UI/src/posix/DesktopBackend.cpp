#include "Tovra/UI/Backend.h"

namespace Tovra::UI {

// The Linux desktop back end does not exist yet; the program then runs its dialogs from a script.
std::unique_ptr<Backend> createDesktopBackend()
{
    return nullptr;
}

} // namespace Tovra::UI

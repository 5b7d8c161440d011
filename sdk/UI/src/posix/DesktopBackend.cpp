// Linux: the desktop back end is GTK 3 (src/gtk).
#include "Tovra/UI/Backend.h"

#include "gtk/GtkBackend.h"

namespace Tovra::UI {

std::unique_ptr<Backend> createDesktopBackend()
{
    return std::make_unique<GtkBackend>();
}

} // namespace Tovra::UI

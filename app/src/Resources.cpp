/*
 * Registers the application's resources by calling the generated registration routine.
 */
#include "Resources.h"

#include "GeneratedResources.h"

namespace Quorvex {

void registerResources()
{
    registerGeneratedResources();
}

} // namespace Quorvex

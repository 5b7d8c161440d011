/*
 * Reinitializing uninitializes and then initializes again; by default no options are declared.
 */
#include "Tovra/Util/Subsystem.h"

namespace Tovra::Util {

void Subsystem::reinitialize(Application& app)
{
    uninitialize();
    initialize(app);
}

void Subsystem::declareOptions(OptionSet&) {}

} // namespace Tovra::Util

/*
 * Frees the object with delete, so it must have been created with new.
 */
#include "Tovra/RefCountedObject.h"

namespace Tovra {

void RefCountedObject::destroy() const noexcept { delete this; }

} // namespace Tovra

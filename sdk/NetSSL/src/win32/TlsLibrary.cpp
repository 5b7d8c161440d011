// Windows: the security package is loaded on first use; nothing needs starting.
#include "TlsLibrary.h"

namespace Tovra::Net {

void initializeTlsLibrary()
{
}

} // namespace Tovra::Net

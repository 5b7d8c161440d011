// POSIX: the socket library needs no start-up; the function exists for the portable code.
#include "Tovra/SocketDefs.h"

namespace Tovra::Net {

void initializeNetwork() {}

} // namespace Tovra::Net

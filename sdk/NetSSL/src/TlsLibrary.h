// The platform TLS library's process-wide start, run once by SSLManager's construction.
#pragma once

namespace Tovra::Net {

void initializeTlsLibrary();

} // namespace Tovra::Net

// Facts about the current process.
#pragma once

namespace Tovra::Process {

long id();

} // namespace Tovra::Process

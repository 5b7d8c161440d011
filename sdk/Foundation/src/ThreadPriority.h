// Applies a library thread priority to the calling OS thread. Private to Thread.
#pragma once

#include "Tovra/Thread.h"

namespace Tovra::ThreadPriority {

void applyToCurrentThread(Thread::Priority prio) noexcept;

} // namespace Tovra::ThreadPriority

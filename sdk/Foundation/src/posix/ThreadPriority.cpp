// POSIX: priorities are recorded only. An unprivileged Linux thread may lower its nice value but
// never raise it again, so a pooled thread that ran a low-priority target could not return to
// normal; the threads keep the process's scheduling instead.
#include "ThreadPriority.h"

namespace Tovra::ThreadPriority {

void applyToCurrentThread(Thread::Priority) noexcept {}

} // namespace Tovra::ThreadPriority

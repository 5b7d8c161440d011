// Win32: thread priorities map onto the scheduler's priority levels of the calling thread.
#include "ThreadPriority.h"

#include <windows.h>

namespace Tovra::ThreadPriority {

void applyToCurrentThread(Thread::Priority prio) noexcept
{
    static const int LEVELS[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                 THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST};
    // A refused change leaves the thread at its current level; logging it would not help anyone.
    ::SetThreadPriority(::GetCurrentThread(), LEVELS[prio]);
}

} // namespace Tovra::ThreadPriority

/*
 * Setters that assert each argument's range before storing it: a positive idle time, a queue limit
 * of zero or more, and a positive thread count.
 */
#include "Tovra/TCPServerParams.h"

#include "Tovra/Exception.h"

namespace Tovra::Net {

void TCPServerParams::setThreadIdleTime(const Timespan& idleTime)
{
    tovra_assert(idleTime.totalMilliseconds() > 0);
    _threadIdleTime = idleTime;
}

void TCPServerParams::setMaxQueued(int count)
{
    tovra_assert(count >= 0);
    _maxQueued = count;
}

void TCPServerParams::setMaxThreads(int count)
{
    tovra_assert(count > 0);
    _maxThreads = count;
}

} // namespace Tovra::Net

#include "TunnelStatus.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/NotificationQueue.h"

bool dispatchNextTunnelStatus(TunnelStatusHandler& handler)
{
    Tovra::AutoPtr<Tovra::Notification> next(Tovra::NotificationQueue::defaultQueue().dequeueNotification());
    if (!next) return false;
    if (auto* status = dynamic_cast<TunnelStatusNotification*>(next.get())) status->dispatch(handler);
    return true;
}

/*
 * Passes tunnel status between threads through the default notification queue. The reporter
 * enqueues notifications while holding its mutex. The consumer calls dispatchNextTunnelStatus,
 * which dequeues one notification and hands it to a handler. Each failure reason is shown once, up
 * to MAX_SHOWN_REASONS, until a connected or client status clears that record.
 */
#include "TunnelStatus.h"

#include "Tovra/AutoPtr.h"
#include "Tovra/NotificationQueue.h"

bool dispatchNextTunnelStatus(TunnelStatusHandler& handler)
{
    Tovra::AutoPtr<Tovra::Notification> next(Tovra::NotificationQueue::defaultQueue().dequeueNotification());
    if (!next) return false;
    // A notification of another kind is still taken from the shared queue and dropped, and true
    // still reports that one was taken.
    if (auto* status = dynamic_cast<TunnelStatusNotification*>(next.get())) status->dispatch(handler);
    return true;
}

void TunnelStatusReporter::show(TunnelStatusNotification* notification)
{
    // Callers hold _mutex. Clearing lets a reason shown before a connect or client change be shown
    // again.
    _shownReasons.clear();
    Tovra::NotificationQueue::defaultQueue().enqueueNotification(notification);
}

void TunnelStatusReporter::clientStarted()
{
    std::lock_guard<std::mutex> lock(_mutex);
    show(new ConnectedNotification);
}

void TunnelStatusReporter::clientEnded(const std::string& program, int exitCode)
{
    std::lock_guard<std::mutex> lock(_mutex);
    show(new DisconnectedNotification(program, exitCode));
}

void TunnelStatusReporter::connectionFailed(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Duplicate reasons, and any reason past the cap, are dropped so that repeated failures cannot
    // fill the queue.
    if (_shownReasons.size() >= MAX_SHOWN_REASONS || !_shownReasons.insert(reason).second) return;
    Tovra::NotificationQueue::defaultQueue().enqueueNotification(new ErrorNotification(reason));
}

void TunnelStatusReporter::connectionOpened()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // An opened connection posts "connected" only after a failure was shown, so routine opens post
    // nothing.
    if (!_shownReasons.empty()) show(new ConnectedNotification);
}

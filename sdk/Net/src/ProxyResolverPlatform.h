// What each platform provides to ProxyResolver (src/win32, src/posix), and the bounded call
// both use for system lookups that may block without limit.
#pragma once

#include "Tovra/ProxyResolver.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Tovra::Net {

// url without user information ("http://user:secret@host/x.pac" to "http://host/x.pac"): a
// script's URL goes into failure texts, the log and the settings dialog.
std::string withoutUserInfo(const std::string& url);

// The platform's decision; may throw (ProxyResolver::resolve names the failure).
ProxyDecision resolveOnPlatform(const URI& target, const Timespan& timeout);

// Runs work on a thread of its own and waits at most timeout for its result; nullopt when it
// did not finish in time. The thread is then left to finish by itself (it holds everything it
// uses) and its result is dropped: the system calls behind it offer no way to stop them. work
// must not throw.
template <class T, class Work>
std::optional<T> callWithin(const Timespan& timeout, Work work)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
        T value = work();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(value);
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::microseconds(timeout.totalMicroseconds()),
                          [&] { return shared->result.has_value(); });
    return std::move(shared->result);
}

} // namespace Tovra::Net

// The tunables of a TCPServer, shared by reference between the server and its dispatcher.
//
// Defaults: a dispatcher thread waits 10 s at a time for a connection, the maximum thread
// count is 0 (taken as the pool's capacity by the dispatcher), at most 64 connections wait in
// the queue, normal priority.
// Set the values before the server is constructed; the dispatcher reads them without a lock.
#pragma once

#include "Tovra/AutoPtr.h"
#include "Tovra/RefCountedObject.h"
#include "Tovra/Thread.h"
#include "Tovra/Timespan.h"

namespace Tovra::Net {

class TCPServerParams : public RefCountedObject {
public:
    using Ptr = AutoPtr<TCPServerParams>;

    TCPServerParams() = default;

    // How long a dispatcher thread waits for a connection before it reconsiders leaving.
    // At least one millisecond (assertion "idleTime.totalMilliseconds() > 0"): the waits count
    // in milliseconds, and a zero wait would make the thread that stays spin.
    void setThreadIdleTime(const Timespan& idleTime);
    Timespan getThreadIdleTime() const { return _threadIdleTime; }

    // Connections accepted while this many wait are closed at once. Must not be negative
    // (assertion "count >= 0"); 0 refuses every connection no thread is free for.
    void setMaxQueued(int count);
    int getMaxQueued() const { return _maxQueued; }

    // Upper bound of pool threads serving connections; requires a positive count
    // (assertion "count > 0"). 0, the default, stands for the pool's capacity.
    void setMaxThreads(int count);
    int getMaxThreads() const { return _maxThreads; }

    void setThreadPriority(Thread::Priority priority) { _threadPriority = priority; }
    Thread::Priority getThreadPriority() const { return _threadPriority; }

protected:
    ~TCPServerParams() override = default;

private:
    Timespan _threadIdleTime{10 * Timespan::SECONDS};
    int _maxThreads = 0;
    int _maxQueued = 64;
    Thread::Priority _threadPriority = Thread::PRIO_NORMAL;
};

} // namespace Tovra::Net

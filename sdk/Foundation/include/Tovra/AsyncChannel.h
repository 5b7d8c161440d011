// Hands messages to a worker thread of its own, which passes them in order to the target
// channel; callers of log() never wait for the target.
//
// The worker starts with open() or the first message and stops with close() (also run by the
// destructor), which first lets it deliver everything queued. With a queue limit, a message
// that finds the queue full is dropped and counted; the next accepted message is preceded by
// one whose text is "Dropped <n> messages.". A target's exception is given to the ErrorHandler
// and delivery goes on with the next message.
//
// Properties: "channel" (a registered channel's name), "priority" of the worker ("lowest",
// "low", "normal", "high", "highest"; otherwise InvalidArgumentException "thread priority"),
// "queueSize" ("none", "unlimited", empty or 0: no limit; otherwise an unsigned number,
// SyntaxException when it is none).
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Mutex.h"
#include "Tovra/NotificationQueue.h"
#include "Tovra/Runnable.h"
#include "Tovra/Thread.h"

#include <cstddef>

namespace Tovra {

class AsyncChannel : public Channel, private Runnable {
public:
    using Ptr = AutoPtr<AsyncChannel>;

    explicit AsyncChannel(Channel::Ptr pChannel = nullptr, Thread::Priority prio = Thread::PRIO_NORMAL);

    void setChannel(Channel::Ptr pChannel);
    Channel::Ptr getChannel() const;

    void open() override;
    // Waits until the queue is empty and the worker has ended; blocks as long as the target does.
    void close() override;
    void log(const Message& msg) override;

    void setProperty(const std::string& name, const std::string& value) override;
    // "priority" and "queueSize" ("none" when unlimited).
    std::string getProperty(const std::string& name) const override;

protected:
    ~AsyncChannel() override;

private:
    void run() override;
    void setPriority(const std::string& value);

    mutable FastMutex _channelMutex; // held while the worker delivers
    Channel::Ptr _pChannel;
    FastMutex _threadMutex;
    Thread _thread;
    FastMutex _queueMutex; // makes the limit check and the enqueue one step
    NotificationQueue _queue;
    std::size_t _queueSize = 0;
    std::size_t _dropCount = 0;
};

} // namespace Tovra

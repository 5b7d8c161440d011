/*
 * Separates logging from delivery. log() puts a copy of each message on a notification queue and
 * starts the worker thread on demand, and run() on that thread passes each message to the wrapped
 * channel. Three mutexes split the state: _queueMutex guards the size limit and drop count,
 * _channelMutex the target channel (held while it logs), and _threadMutex the starting and
 * stopping of the thread. close() waits for the queue to empty before stopping the worker.
 */
#include "Tovra/AsyncChannel.h"

#include "Tovra/ErrorHandler.h"
#include "Tovra/LoggingRegistry.h"
#include "Tovra/NumberParser.h"

namespace Tovra {

namespace {

class MessageNotification : public Notification {
public:
    explicit MessageNotification(const Message& msg) : _msg(msg) {}
    const Message& message() const { return _msg; }

private:
    Message _msg;
};

struct PriorityName {
    const char* name;
    Thread::Priority prio;
};

constexpr PriorityName PRIORITY_NAMES[] = {{"lowest", Thread::PRIO_LOWEST},
                                           {"low", Thread::PRIO_LOW},
                                           {"normal", Thread::PRIO_NORMAL},
                                           {"high", Thread::PRIO_HIGH},
                                           {"highest", Thread::PRIO_HIGHEST}};

} // namespace

// No thread is started here; the first log() or open() starts it.
AsyncChannel::AsyncChannel(Channel::Ptr pChannel, Thread::Priority prio) : _pChannel(std::move(pChannel))
{
    _thread.setPriority(prio);
}

AsyncChannel::~AsyncChannel()
{
    try {
        // A destructor must not throw, so close() failures go to the ErrorHandler.
        close();
    } catch (...) {
        ErrorHandler::handleCurrent();
    }
}

void AsyncChannel::setChannel(Channel::Ptr pChannel)
{
    ScopedLock<FastMutex> lock(_channelMutex);
    // The previous channel ends up in pChannel and is released only when the parameter goes away,
    // after the lock.
    _pChannel.swap(pChannel);
}

Channel::Ptr AsyncChannel::getChannel() const
{
    ScopedLock<FastMutex> lock(_channelMutex);
    return _pChannel;
}

void AsyncChannel::open()
{
    ScopedLock<FastMutex> lock(_threadMutex);
    if (!_thread.isRunning()) _thread.start(static_cast<Runnable&>(*this));
}

void AsyncChannel::close()
{
    ScopedLock<FastMutex> lock(_threadMutex);
    if (!_thread.isRunning()) return;
    while (!_queue.empty()) Thread::sleep(100);
    // A wake-up reaches only a worker that is waiting at that moment; one still delivering
    // the last message needs another.
    do {
        _queue.wakeUpAll();
    } while (!_thread.tryJoin(100));
}

void AsyncChannel::log(const Message& msg)
{
    {
        ScopedLock<FastMutex> lock(_queueMutex);
        // A _queueSize of 0 means no limit; at the limit the message is counted, not queued. With
        // a limit of 2 and two queued, a third call makes _dropCount 1.
        if (_queueSize != 0 && std::size_t(_queue.size()) >= _queueSize) {
            ++_dropCount;
            return;
        }
        // The next accepted message is preceded by a copy of it whose text reports how many were
        // dropped, and the count restarts.
        if (_dropCount > 0) {
            _queue.enqueueNotification(new MessageNotification(
                Message(msg, "Dropped " + std::to_string(_dropCount) + " messages.")));
            _dropCount = 0;
        }
        _queue.enqueueNotification(new MessageNotification(msg));
    }
    open();
}

void AsyncChannel::run()
{
    // After wakeUpAll the dequeue returns null, which ends the loop and the thread.
    while (AutoPtr<Notification> pNf = _queue.waitDequeueNotification()) {
        auto* pMsgNf = dynamic_cast<MessageNotification*>(pNf.get());
        if (!pMsgNf) continue;
        try {
            ScopedLock<FastMutex> lock(_channelMutex);
            if (_pChannel) _pChannel->log(pMsgNf->message());
        } catch (...) {
            ErrorHandler::handleCurrent();
        }
    }
}

void AsyncChannel::setProperty(const std::string& name, const std::string& value)
{
    if (name == "channel") {
        setChannel(LoggingRegistry::defaultRegistry().channelForName(value));
    } else if (name == "priority") {
        setPriority(value);
    } else if (name == "queueSize") {
        const std::size_t size =
            value.empty() || value == "none" || value == "unlimited" ? 0 : NumberParser::parseUnsigned64(value);
        ScopedLock<FastMutex> lock(_queueMutex);
        _queueSize = size;
    } else {
        Channel::setProperty(name, value);
    }
}

std::string AsyncChannel::getProperty(const std::string& name) const
{
    if (name == "priority") {
        // A priority that matches no named entry falls through to Channel::getProperty.
        for (const auto& entry : PRIORITY_NAMES)
            if (entry.prio == _thread.getPriority()) return entry.name;
    }
    if (name == "queueSize") return _queueSize == 0 ? "none" : std::to_string(_queueSize);
    return Channel::getProperty(name);
}

void AsyncChannel::setPriority(const std::string& value)
{
    for (const auto& entry : PRIORITY_NAMES) {
        if (value == entry.name) {
            _thread.setPriority(entry.prio);
            return;
        }
    }
    throw InvalidArgumentException("thread priority", value);
}

} // namespace Tovra

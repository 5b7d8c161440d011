/*
 * Formats each message with an optional formatter and passes the result to an optional inner
 * channel. Both are read under the mutex into local references, so log() runs the formatter and
 * the inner channel without holding the lock, and a concurrent set cannot free them mid-call.
 * Properties other than "channel" and "formatter" belong to the inner channel.
 */
#include "Tovra/FormattingChannel.h"

#include "Tovra/LoggingRegistry.h"

namespace Tovra {

FormattingChannel::FormattingChannel(Formatter::Ptr pFormatter) : _pFormatter(std::move(pFormatter)) {}

FormattingChannel::FormattingChannel(Formatter::Ptr pFormatter, Channel::Ptr pChannel)
    : _pFormatter(std::move(pFormatter)), _pChannel(std::move(pChannel))
{
}

void FormattingChannel::setFormatter(Formatter::Ptr pFormatter)
{
    // The old formatter is released after the lock, since its last release may destroy it.
    ScopedLock<FastMutex> lock(_mutex);
    _pFormatter.swap(pFormatter);
}

Formatter::Ptr FormattingChannel::getFormatter() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _pFormatter;
}

void FormattingChannel::setChannel(Channel::Ptr pChannel)
{
    ScopedLock<FastMutex> lock(_mutex);
    _pChannel.swap(pChannel);
}

Channel::Ptr FormattingChannel::getChannel() const
{
    ScopedLock<FastMutex> lock(_mutex);
    return _pChannel;
}

void FormattingChannel::setProperty(const std::string& name, const std::string& value)
{
    // Names are looked up in the default registry, which throws NotFoundException for an unknown
    // one. Other properties are dropped when no inner channel is set.
    if (name == "channel") setChannel(LoggingRegistry::defaultRegistry().channelForName(value));
    else if (name == "formatter") setFormatter(LoggingRegistry::defaultRegistry().formatterForName(value));
    else if (Channel::Ptr pChannel = getChannel()) pChannel->setProperty(name, value);
}

std::string FormattingChannel::getProperty(const std::string& name) const
{
    Channel::Ptr pChannel = getChannel();
    if (name == "channel" || name == "formatter" || !pChannel) return Channel::getProperty(name);
    return pChannel->getProperty(name);
}

void FormattingChannel::open()
{
    if (Channel::Ptr pChannel = getChannel()) pChannel->open();
}

void FormattingChannel::close()
{
    if (Channel::Ptr pChannel = getChannel()) pChannel->close();
}

void FormattingChannel::log(const Message& msg)
{
    Formatter::Ptr pFormatter;
    Channel::Ptr pChannel;
    {
        ScopedLock<FastMutex> lock(_mutex);
        pFormatter = _pFormatter;
        pChannel = _pChannel;
    }
    // With no inner channel the message is dropped; with no formatter it is passed on unchanged.
    if (!pChannel) return;
    if (!pFormatter) {
        pChannel->log(msg);
        return;
    }
    std::string text;
    pFormatter->format(msg, text);
    // The copy keeps every field of the original and replaces only the text.
    pChannel->log(Message(msg, text));
}

} // namespace Tovra

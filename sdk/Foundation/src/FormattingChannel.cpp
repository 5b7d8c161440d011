#include "Tovra/FormattingChannel.h"

#include "Tovra/LoggingRegistry.h"

namespace Tovra {

FormattingChannel::FormattingChannel(Formatter::Ptr pFormatter) : _pFormatter(std::move(pFormatter)) {}

FormattingChannel::FormattingChannel(Formatter::Ptr pFormatter, Channel::Ptr pChannel)
    : _pFormatter(std::move(pFormatter)), _pChannel(std::move(pChannel))
{
}

void FormattingChannel::setProperty(const std::string& name, const std::string& value)
{
    if (name == "channel") setChannel(LoggingRegistry::defaultRegistry().channelForName(value));
    else if (name == "formatter") setFormatter(LoggingRegistry::defaultRegistry().formatterForName(value));
    else if (_pChannel) _pChannel->setProperty(name, value);
}

std::string FormattingChannel::getProperty(const std::string& name) const
{
    if (name == "channel" || name == "formatter" || !_pChannel) return Channel::getProperty(name);
    return _pChannel->getProperty(name);
}

void FormattingChannel::open()
{
    if (_pChannel) _pChannel->open();
}

void FormattingChannel::close()
{
    if (_pChannel) _pChannel->close();
}

void FormattingChannel::log(const Message& msg)
{
    if (!_pChannel) return;
    if (!_pFormatter) {
        _pChannel->log(msg);
        return;
    }
    std::string text;
    _pFormatter->format(msg, text);
    _pChannel->log(Message(msg, text));
}

} // namespace Tovra

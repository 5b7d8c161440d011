// Formats each message with its formatter and passes a copy carrying the formatted text to the
// wrapped channel. Without a formatter messages pass unchanged; without a channel they vanish.
//
// Properties: "channel" and "formatter" name objects of the LoggingRegistry (NotFoundException
// when unregistered); every other name goes to the wrapped channel, or is ignored when there is
// none. Set channel and formatter before logging starts; log() takes no lock of its own.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Formatter.h"

namespace Tovra {

class FormattingChannel : public Channel {
public:
    using Ptr = AutoPtr<FormattingChannel>;

    FormattingChannel() = default;
    explicit FormattingChannel(Formatter::Ptr pFormatter);
    FormattingChannel(Formatter::Ptr pFormatter, Channel::Ptr pChannel);

    void setFormatter(Formatter::Ptr pFormatter) { _pFormatter = std::move(pFormatter); }
    Formatter::Ptr getFormatter() const { return _pFormatter; }
    void setChannel(Channel::Ptr pChannel) { _pChannel = std::move(pChannel); }
    Channel::Ptr getChannel() const { return _pChannel; }

    void setProperty(const std::string& name, const std::string& value) override;
    // Names other than "channel" and "formatter" are answered by the wrapped channel.
    std::string getProperty(const std::string& name) const override;
    void open() override;
    void close() override;
    void log(const Message& msg) override;

protected:
    ~FormattingChannel() override = default;

private:
    Formatter::Ptr _pFormatter;
    Channel::Ptr _pChannel;
};

} // namespace Tovra

// Formats each message with its formatter and passes a copy carrying the formatted text to the
// wrapped channel. Without a formatter messages pass unchanged; without a channel they vanish.
//
// Properties: "channel" and "formatter" name objects of the LoggingRegistry (NotFoundException
// when unregistered); every other name goes to the wrapped channel, or is ignored when there is
// none. Channel and formatter may be replaced while other threads log: a message goes out with
// either the old or the new one. log() holds the lock only to take references to both, never
// while formatting or passing the message on.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Formatter.h"
#include "Tovra/Mutex.h"

namespace Tovra {

class FormattingChannel : public Channel {
public:
    using Ptr = AutoPtr<FormattingChannel>;

    FormattingChannel() = default;
    explicit FormattingChannel(Formatter::Ptr pFormatter);
    FormattingChannel(Formatter::Ptr pFormatter, Channel::Ptr pChannel);

    void setFormatter(Formatter::Ptr pFormatter);
    Formatter::Ptr getFormatter() const;
    void setChannel(Channel::Ptr pChannel);
    Channel::Ptr getChannel() const;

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
    mutable FastMutex _mutex;
};

} // namespace Tovra

// Builds formatters, channels and logger settings from the "logging.*" keys of a configuration.
//
//   logging.formatters.<name>.class = PatternFormatter       registered as formatter <name>
//   logging.formatters.<name>.<property> = value
//   logging.channels.<name>.class = FileChannel               registered as channel <name>
//   logging.channels.<name>.pattern = %s: %t                  wraps it in a FormattingChannel
//   logging.channels.<name>.formatter = <registered name>     or formatter.class = ... and its keys
//   logging.channels.<name>.<property> = value                any other channel property
//   logging.loggers.<key>.name = Porthaul                     no "name" key: the root logger
//   logging.loggers.<key>.channel = <registered name>         or channel.class = ... and its keys
//   logging.loggers.<key>.level = debug                       any other logger property
//
// Channels are created in one pass and configured in a second, so a channel's property may name
// a channel defined after it. Loggers are configured in ascending byte-wise order of their names,
// ancestors before descendants; each setting reaches the logger and all its existing
// descendants. Values are read with getString, so ${...} references are expanded.
//
// Errors (unknown class, unregistered channel or formatter, bad level, unsupported property)
// propagate; whatever was configured before the error stays in effect.
#pragma once

#include "Tovra/Channel.h"
#include "Tovra/Formatter.h"
#include "Tovra/Util/AbstractConfiguration.h"

namespace Tovra::Util {

class LoggingConfigurator {
public:
    LoggingConfigurator() = default;
    LoggingConfigurator(const LoggingConfigurator&) = delete;
    LoggingConfigurator& operator=(const LoggingConfigurator&) = delete;

    // A null configuration fails the assertion "pConfig". Uses the default LoggingFactory and
    // LoggingRegistry; call from one thread at a time.
    void configure(AbstractConfiguration::Ptr pConfig);

private:
    void configureFormatters(AbstractConfiguration::Ptr pConfig);
    void configureChannels(AbstractConfiguration::Ptr pConfig);
    void configureLoggers(AbstractConfiguration::Ptr pConfig);
    void configureLogger(const std::string& name, AbstractConfiguration::Ptr pConfig);

    Formatter::Ptr createFormatter(AbstractConfiguration::Ptr pConfig);
    Channel::Ptr createChannel(AbstractConfiguration::Ptr pConfig);
    void configureChannel(Channel::Ptr pChannel, AbstractConfiguration::Ptr pConfig);
};

} // namespace Tovra::Util
